#include "catalog/placement_rules.hpp"

#include <map>

#include "catalog/rule_files.hpp"

namespace kaldra::ziwei {

namespace {

struct InputSourceInfo {
    std::string_view name;
    std::uint16_t domain;
};

constexpr std::array<InputSourceInfo, kInputSourceCount> kInputSources = {{
    {"solar.year_stem", 10},   {"solar.year_branch", 12}, {"solar.month_stem", 10},
    {"solar.month_branch", 12}, {"solar.day_stem", 10},    {"solar.day_branch", 12},
    {"solar.hour_stem", 10},   {"solar.hour_branch", 12}, {"lunar.year_stem", 10},
    {"lunar.year_branch", 12}, {"lunar.month_stem", 10},  {"lunar.month_branch", 12},
    {"lunar.day_stem", 10},    {"lunar.day_branch", 12},  {"lunar.hour_stem", 10},
    {"lunar.hour_branch", 12}, {"anchor.bureau", 5},      {"anchor.ziwei", 12},
    {"anchor.tianfu", 12},     {"anchor.life", 12},       {"anchor.body", 12},
    {"solar.zheng_kong", 12},  {"solar.fu_kong", 12},     {"lunar.zheng_kong", 12},
    {"lunar.fu_kong", 12},     {"solar.month_index", 12}, {"lunar.month_index", 12},
    {"lunar.day_index", 30},   {"solar.day_index", 32},   {"birth.gender", 2},
}};

PlacementRule parse_placement(const std::string& path, const std::string& base,
                              TomlValue element, StarId star) {
    const std::vector<std::string> inputs = element.at("inputs").as_string_array();
    const std::vector<std::int64_t> shape = element.at("shape").as_integer_array();
    if (inputs.empty() || inputs.size() > kMaxPlacementInputs || shape.size() != inputs.size()) {
        throw rule_error(path, base, "inputs/shape must have the same 1..3 dimensions");
    }
    PlacementRule rule;
    rule.star = star;
    rule.dims = static_cast<std::uint8_t>(inputs.size());
    std::uint32_t product = 1;
    for (std::size_t k = inputs.size(); k-- > 0;) {
        std::uint8_t code = 0;
        if (!parse_input_source(inputs[k], &code)) {
            throw rule_error(path, base + ".inputs[" + std::to_string(k) + "]",
                             "unknown input source '" + inputs[k] + "'");
        }
        const std::uint16_t domain = input_domain(code);
        if (shape[k] < 1 || shape[k] != domain) {
            throw rule_error(path, base + ".shape",
                             "shape entry " + std::to_string(k) + " expected " +
                                 std::to_string(domain) + ", actual " + std::to_string(shape[k]));
        }
        rule.input[k] = code;
        // Only stored when the product stays in range; checked just below.
        rule.stride[k] = static_cast<std::uint16_t>(product);
        product *= domain;
    }
    if (product > kMaxPlacementCells) {
        throw rule_error(path, base, "flattened table exceeds the fixed 384-entry limit");
    }
    rule.count = static_cast<std::uint16_t>(product);
    const std::vector<std::int64_t> positions = element.at("positions").as_integer_array();
    if (positions.size() != product) {
        throw rule_error(path, base + ".positions",
                         "expected " + std::to_string(product) + " positions, actual " +
                             std::to_string(positions.size()));
    }
    for (std::size_t j = 0; j < positions.size(); ++j) {
        if (positions[j] < 0 || positions[j] > 11) {
            throw rule_error(path, base + ".positions",
                             "entry " + std::to_string(j) +
                                 " expected branch index 0..11, actual " +
                                 std::to_string(positions[j]));
        }
        rule.position[j] = static_cast<std::uint8_t>(positions[j]);
    }
    return rule;
}

}  // namespace

std::uint16_t input_domain(std::uint8_t code) noexcept {
    return code < kInputSourceCount ? kInputSources[code].domain : 0;
}

bool parse_input_source(std::string_view name, std::uint8_t* code) noexcept {
    for (std::size_t index = 0; index < kInputSources.size(); ++index) {
        if (kInputSources[index].name == name) {
            *code = static_cast<std::uint8_t>(index);
            return true;
        }
    }
    return false;
}

std::string rule_key(std::string_view key, std::string_view option) {
    std::string result;
    result.reserve(key.size() + 1 + option.size());
    result += key;
    result += '\n';
    result += option;
    return result;
}

void check_life_stage_options(const std::string& path, const PlacementRuleMap& rules) {
    std::map<std::string, int> stage_counts;
    for (const auto& entry : rules) {
        const std::size_t newline = entry.first.find('\n');
        if (newline == std::string::npos) {
            throw rule_error(path, "placements", "internal longevity variant key is malformed");
        }
        if (is_life_stage_key(std::string_view(entry.first).substr(0, newline))) {
            ++stage_counts[entry.first.substr(newline + 1)];
        }
    }
    for (const auto& [option, count] : stage_counts) {
        if (count != 12) {
            throw rule_error(path, "placements",
                             "option '" + option + "' must define every one of the 12 life stages");
        }
        for (const std::string_view stage : kLifeStageKeys) {
            if (rules.find(rule_key(stage, option)) == rules.end()) {
                throw rule_error(path, "placements",
                                 "option '" + option + "' is missing '" + std::string(stage) + "'");
            }
        }
    }
}

bool is_life_stage_key(std::string_view key) noexcept {
    for (const std::string_view stage : kLifeStageKeys) {
        if (stage == key) {
            return true;
        }
    }
    return false;
}

PlacementRuleMap load_placement_rules(const std::string& path, TomlValue root,
                                      const StarRegistry& registry) {
    PlacementRuleMap rules;
    const std::vector<TomlValue> elements = root.at("placements").as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TomlValue element = elements[i];
        const std::string base = element_location("placements", i);
        const std::string star_key = element.at("star").as_string();
        const std::string option = read_option_name(element);
        StarId star = 0;
        if (!registry.find(star_key, &star)) {
            throw rule_error(path, base + ".star", "unknown star key '" + star_key + "'");
        }
        PlacementRule rule = parse_placement(path, base, element, star);
        if (!rules.emplace(rule_key(star_key, option), rule).second) {
            throw rule_error(path, base,
                             "duplicate star/option entry '" + star_key + "/" + option + "'");
        }
    }
    check_life_stage_options(path, rules);
    return rules;
}

}  // namespace kaldra::ziwei
