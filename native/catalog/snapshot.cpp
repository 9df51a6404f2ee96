#include "catalog/snapshot.hpp"

#include <array>
#include <atomic>
#include <stdexcept>

#include "catalog/rule_files.hpp"
#include "common/stems_branches.hpp"

namespace kaldra::ziwei {

namespace {

std::atomic<std::uint64_t> generation_counter{1};

constexpr std::array<std::string_view, 5> kComponents = {"placement", "brightness", "sihua",
                                                         "longevity", "masters"};

struct RuleFiles {
    std::string stars_path;
    std::string placement_path;
    std::string brightness_path;
    std::string sihua_path;
    TomlDocument stars;
    TomlDocument placement;
    TomlDocument brightness;
    TomlDocument sihua;
};

RuleFiles read_rule_files(const std::string& profile_path, TomlValue profile, std::vector<SourceFile>& sources) {
    RuleFiles files;
    files.stars_path = resolve_rule_path(profile_path, profile.at("stars").as_string());
    files.placement_path = resolve_rule_path(profile_path, profile.at("placement_rules").as_string());
    files.brightness_path = resolve_rule_path(profile_path, profile.at("brightness_rules").as_string());
    files.sihua_path = resolve_rule_path(profile_path, profile.at("sihua_rules").as_string());
    files.stars = read_rule_file(files.stars_path, &sources.emplace_back());
    files.placement = read_rule_file(files.placement_path, &sources.emplace_back());
    files.brightness = read_rule_file(files.brightness_path, &sources.emplace_back());
    files.sihua = read_rule_file(files.sihua_path, &sources.emplace_back());
    require_format_version(files.stars_path, files.stars.root());
    require_format_version(files.placement_path, files.placement.root());
    require_format_version(files.brightness_path, files.brightness.root());
    require_format_version(files.sihua_path, files.sihua.root());
    return files;
}

void load_star_list(const std::string& path, TomlValue root, detail::ZiweiCatalogSnapshot& snapshot) {
    for (const std::string_view array : {std::string_view("natal_stars"), std::string_view("flow_stars")}) {
        const std::vector<TomlValue> elements = root.at(std::string(array)).as_array();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const std::string key = elements[i].at("key").as_string();
            const std::string category_name = elements[i].at("category").as_string();
            StarCategory category = StarCategory::Other;
            if (!parse_star_category(category_name, &category)) {
                throw rule_error(path, element_location(array, i) + ".category",
                                 "unknown category '" + category_name + "'");
            }
            // An empty or repeated key is the registry's own invalid-argument error, without
            // the file: the caller that loads the profile names it.
            snapshot.registry.add(key, category);
        }
        if (array == "natal_stars") {
            snapshot.natal_star_count = snapshot.registry.size();
        }
    }
}

void validate_defaults(const std::string& profile_path, TomlValue profile,
                       const detail::ZiweiCatalogSnapshot& snapshot) {
    if (!profile.contains("defaults")) {
        return;
    }
    const TomlValue defaults = profile.at("defaults");
    if (!defaults.is_table()) {
        throw rule_error(profile_path, "defaults", "expected an option-default table");
    }
    for (const std::string& key : defaults.keys()) {
        const std::string location = "defaults." + key;
        bool known = false;
        for (const std::string_view component : kComponents) {
            known = known || component == key;
        }
        if (!known) {
            throw rule_error(profile_path, location, "unknown rule component");
        }
        if (!defaults.at(key).is_string()) {
            throw rule_error(profile_path, location, "expected a string option name");
        }
        if (key == "masters" && snapshot.master_rules.empty()) {
            throw rule_error(profile_path, location, "masters resource is not available");
        }
    }
}

// True when the profile file is itself the rules file named by `file_key`.
bool profile_is_rules_file(const std::string& profile_path, TomlValue profile,
                           const std::string& file_key) {
    const std::string name = profile.at(file_key).as_string();
    if (name == profile_path || resolve_rule_path(profile_path, name) == profile_path) {
        return true;
    }
    const bool has_directory = profile_path.find_first_of("/\\") != std::string::npos;
    return !has_directory && resolve_rule_path(profile_path, name) == "./" + profile_path;
}

void validate_choice_table(const std::string& profile_path, TomlValue profile,
                           const std::string& component, const std::string& rules_file_key,
                           const StarRegistry& registry) {
    if (!profile.contains(component)) {
        return;
    }
    const TomlValue choices = profile.at(component);
    if (!rules_file_key.empty() && choices.is_array() &&
        profile_is_rules_file(profile_path, profile, rules_file_key)) {
        return;
    }
    if (!choices.is_table()) {
        throw rule_error(profile_path, component, "expected an option-selection table");
    }
    for (const std::string& key : choices.keys()) {
        check_choice_key(profile_path, component + "." + key, component, key, registry);
    }
}

std::string component_default(TomlValue profile, const std::string& component) {
    if (profile.contains("defaults") && profile.at("defaults").contains(component)) {
        return profile.at("defaults").at(component).as_string();
    }
    return std::string(kDefaultOption);
}

// The profile's own choice for `key`, when it has a choice table holding it.
std::string profile_choice(TomlValue profile, const std::string& component,
                           const std::string& key, const std::string& fallback) {
    if (profile.contains(component)) {
        const TomlValue choices = profile.at(component);
        if (choices.is_table() && choices.contains(key)) {
            return choices.at(key).as_string();
        }
    }
    return fallback;
}

OptionSelection default_selection(TomlValue profile, const StarRegistry& registry) {
    OptionSelection defaults;
    const std::string placement = component_default(profile, "placement");
    const std::string brightness = component_default(profile, "brightness");
    const std::string sihua = component_default(profile, "sihua");
    for (std::size_t id = 0; id < registry.size(); ++id) {
        const std::string& key = registry.at(static_cast<StarId>(id)).key;
        defaults.placement[key] = profile_choice(profile, "placement", key, placement);
        defaults.brightness[key] = profile_choice(profile, "brightness", key, brightness);
    }
    for (const std::string_view stem : stem_keys()) {
        const std::string key(stem);
        defaults.sihua[key] = profile_choice(profile, "sihua", key, sihua);
    }
    defaults.placement_default = placement;
    defaults.brightness_default = brightness;
    defaults.sihua_default = sihua;
    defaults.masters = component_default(profile, "masters");
    defaults.longevity = component_default(profile, "longevity");
    return defaults;
}

}  // namespace

std::uint64_t next_generation() noexcept {
    return generation_counter.fetch_add(1, std::memory_order_relaxed);
}

SnapshotHandle read_snapshot(const std::string& profile_path) {
    std::vector<SourceFile> sources;
    const TomlDocument profile_document = read_rule_file(profile_path, &sources.emplace_back());
    const TomlValue profile = profile_document.root();
    require_format_version(profile_path, profile);
    const RuleFiles files = read_rule_files(profile_path, profile, sources);

    auto snapshot = std::make_shared<detail::ZiweiCatalogSnapshot>();
    snapshot->profile_path = profile_path;
    snapshot->generation = next_generation();

    load_star_list(files.stars_path, files.stars.root(), *snapshot);
    snapshot->placement_rules =
        load_placement_rules(files.placement_path, files.placement.root(), snapshot->registry);
    snapshot->brightness_rules =
        load_brightness_rules(files.brightness_path, files.brightness.root(), snapshot->registry);
    snapshot->sihua_rules = load_sihua_rules(files.sihua_path, files.sihua.root(), snapshot->registry);
    if (profile.contains("master_rules")) {
        const std::string masters_path =
            resolve_rule_path(profile_path, profile.at("master_rules").as_string());
        const TomlDocument masters = read_rule_file(masters_path, &sources.emplace_back());
        require_format_version(masters_path, masters.root());
        snapshot->master_rules = load_master_rules(masters_path, masters.root(), snapshot->registry);
    }

    validate_defaults(profile_path, profile, *snapshot);
    validate_choice_table(profile_path, profile, "placement", "", snapshot->registry);
    validate_choice_table(profile_path, profile, "brightness", "brightness_rules", snapshot->registry);
    validate_choice_table(profile_path, profile, "sihua", "sihua_rules", snapshot->registry);
    snapshot->defaults = default_selection(profile, snapshot->registry);
    snapshot->sources = std::move(sources);
    return snapshot;
}

void check_choice_key(const std::string& path, const std::string& location, std::string_view component,
                      const std::string& key, const StarRegistry& registry) {
    if (component == "sihua") {
        if (!is_stem_key(key)) {
            throw rule_error(path, location, "unknown stem key");
        }
        return;
    }
    if (!registry.find(key, nullptr)) {
        throw rule_error(path, location, "unknown star key");
    }
    if (component == "placement" && is_life_stage_key(key)) {
        throw rule_error(path, location, "twelve-life-stage stars must use the longevity option");
    }
}

}  // namespace kaldra::ziwei
