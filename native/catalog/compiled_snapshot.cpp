#include "catalog/compiled_snapshot.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "catalog/compiler.hpp"
#include "catalog/rule_text.hpp"
#include "common/stems_branches.hpp"

namespace kaldra::ziwei {

namespace {

constexpr char kMagic[4] = {'K', 'Z', 'S', 'N'};
// Raised whenever the layout below changes. 2: maps in key order.
constexpr std::uint32_t kFormatVersion = 2;
// The profile file and the star, placement, brightness and sihua files; then
// the masters file when the profile names one.
constexpr std::uint32_t kMinSources = 5;
constexpr std::uint32_t kMaxSources = 6;

class Writer {
public:
    template <typename T>
    void number(T value) {
        static_assert(std::is_integral_v<T>);
        for (std::size_t byte = 0; byte < sizeof(T); ++byte) {
            bytes_.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * byte)) & 0xFF));
        }
    }
    void text(std::string_view value) {
        number(static_cast<std::uint32_t>(value.size()));
        bytes_.append(value);
    }
    void raw(std::string_view value) { bytes_.append(value); }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// A rejected compiled snapshot; decode_snapshot turns it into "no snapshot".
[[noreturn]] void refuse(const char* why) {
    throw std::out_of_range(std::string("compiled snapshot ") + why);
}

// Every read checks the bounds; a short or damaged input throws, which
// decode_snapshot turns into "no snapshot".
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    T number() {
        static_assert(std::is_integral_v<T>);
        const std::string_view cells = take(sizeof(T));
        std::uint64_t value = 0;
        for (std::size_t byte = 0; byte < sizeof(T); ++byte) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(cells[byte])) << (8 * byte);
        }
        return static_cast<T>(value);
    }
    // Text as the TOML loader passes it on: well-formed UTF-8.
    std::string text() {
        const std::string_view value = take(number<std::uint32_t>());
        if (invalid_utf8_offset(value) != std::string_view::npos) {
            refuse("has text that is not UTF-8");
        }
        return std::string(value);
    }
    std::string_view take(std::size_t count) {
        if (count > bytes_.size() - offset_) {
            throw std::out_of_range("compiled snapshot is truncated");
        }
        const std::string_view cells = bytes_.substr(offset_, count);
        offset_ += count;
        return cells;
    }
    bool at_end() const noexcept { return offset_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

// A map's entries in key order: the bytes of a snapshot do not depend on how
// its maps were filled, so each snapshot has exactly one encoding.
template <typename Map>
std::vector<const typename Map::value_type*> in_key_order(const Map& map) {
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) {
        entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return entries;
}

// The next key of a map, which must follow the one before it: no key twice,
// one order.
std::string next_key(Reader& in, const std::string* previous) {
    std::string key = in.text();
    if (previous != nullptr && !(*previous < key)) {
        refuse("has keys out of order or repeated");
    }
    return key;
}

void write_options(Writer& out, const OptionMap& options) {
    out.number(static_cast<std::uint32_t>(options.size()));
    for (const auto* entry : in_key_order(options)) {
        out.text(entry->first);
        out.text(entry->second);
    }
}

OptionMap read_options(Reader& in) {
    OptionMap options;
    std::string previous;
    for (auto count = in.number<std::uint32_t>(); count > 0; --count) {
        std::string key = next_key(in, options.empty() ? nullptr : &previous);
        options[key] = in.text();
        previous = std::move(key);
    }
    return options;
}

template <std::size_t N, typename T>
void write_cells(Writer& out, const std::array<T, N>& cells) {
    for (const T cell : cells) {
        out.number(cell);
    }
}

template <std::size_t N, typename T>
void read_cells(Reader& in, std::array<T, N>& cells) {
    for (T& cell : cells) {
        cell = in.number<T>();
    }
}

// One rule map: its size, then each rule key followed by the rule's fields.
template <typename Map, typename WriteRule>
void write_rules(Writer& out, const Map& rules, WriteRule write_rule) {
    out.number(static_cast<std::uint32_t>(rules.size()));
    for (const auto* entry : in_key_order(rules)) {
        out.text(entry->first);
        write_rule(entry->second);
    }
}

template <typename Map, typename ReadRule>
Map read_rules(Reader& in, ReadRule read_rule) {
    Map rules;
    std::string previous;
    for (auto count = in.number<std::uint32_t>(); count > 0; --count) {
        std::string key = next_key(in, rules.empty() ? nullptr : &previous);
        read_rule(key, rules[key]);
        previous = std::move(key);
    }
    return rules;
}

void write_body(Writer& out, const detail::ZiweiCatalogSnapshot& snapshot) {
    out.number(static_cast<std::uint32_t>(snapshot.registry.size()));
    for (std::size_t id = 0; id < snapshot.registry.size(); ++id) {
        const StarEntry& entry = snapshot.registry.at(static_cast<StarId>(id));
        out.text(entry.key);
        out.number(static_cast<std::uint8_t>(entry.category));
    }
    out.number(snapshot.natal_star_count);
    const OptionSelection& defaults = snapshot.defaults;
    for (const std::string* option : {&defaults.placement_default, &defaults.brightness_default,
                                      &defaults.sihua_default, &defaults.masters, &defaults.longevity}) {
        out.text(*option);
    }
    write_options(out, defaults.placement);
    write_options(out, defaults.brightness);
    write_options(out, defaults.sihua);
    write_rules(out, snapshot.placement_rules, [&](const PlacementRule& rule) {
        out.number(rule.star);
        out.number(rule.dims);
        write_cells(out, rule.input);
        write_cells(out, rule.stride);
        out.number(rule.count);
        write_cells(out, rule.position);
    });
    write_rules(out, snapshot.brightness_rules, [&](const BrightnessRule& rule) { write_cells(out, rule.values); });
    write_rules(out, snapshot.sihua_rules, [&](const SihuaRule& rule) { write_cells(out, rule.stars); });
    write_rules(out, snapshot.master_rules, [&](const MasterRule& rule) {
        out.number(rule.present);
        write_cells(out, rule.life);
        write_cells(out, rule.body);
    });
}

// What a body must hold besides well-formed bytes: everything the loader
// guarantees of a snapshot it reads from rule files, so that a snapshot from
// bytes is one the loader could have made. (Which one the rule files make,
// only parsing them tells; the cache's seal keeps out bytes it did not write.)

// The part of a rule key "<key>\n<option>" before the option.
std::string_view rule_subject(const std::string& key) {
    const std::size_t newline = key.find('\n');
    if (newline == std::string::npos) {
        refuse("has a rule key without an option");
    }
    return std::string_view(key).substr(0, newline);
}

StarId keyed_star(const std::string& key, const StarRegistry& registry) {
    StarId star = 0;
    if (!registry.find(rule_subject(key), &star)) {
        refuse("has a rule of an unknown star");
    }
    return star;
}

void check_star(StarId star, const StarRegistry& registry) {
    if (star >= registry.size()) {
        refuse("names a star past the registry");
    }
}

// Inputs, strides and cell count as parse_placement computes them; cells and
// inputs past the table's own all zero, as a new rule leaves them.
void check_placement(const std::string& key, const PlacementRule& rule, const StarRegistry& registry) {
    if (rule.star != keyed_star(key, registry)) {
        refuse("has a placement rule under another star's key");
    }
    if (rule.dims < 1 || rule.dims > kMaxPlacementInputs) {
        refuse("has a placement table of no shape a profile gives");
    }
    std::uint32_t product = 1;
    for (std::size_t k = kMaxPlacementInputs; k-- > 0;) {
        if (k >= rule.dims) {
            if (rule.input[k] != 0 || rule.stride[k] != 0) {
                refuse("has a placement table of no shape a profile gives");
            }
            continue;
        }
        const std::uint16_t domain = input_domain(rule.input[k]);
        if (domain == 0 || rule.stride[k] != product || product * domain > kMaxPlacementCells) {
            refuse("has a placement table of no shape a profile gives");
        }
        product *= domain;
    }
    if (rule.count != product) {
        refuse("has a placement table of no shape a profile gives");
    }
    for (std::size_t cell = 0; cell < rule.position.size(); ++cell) {
        if (cell < rule.count ? rule.position[cell] > 11 : rule.position[cell] != 0) {
            refuse("has a placement outside the twelve branches");
        }
    }
}

// Every star (or, for `stems`, every stem) has its default option, and
// nothing else has one.
void check_default_keys(const OptionMap& defaults, const StarRegistry& registry, bool stems) {
    const std::size_t expected = stems ? kStemCount : registry.size();
    if (defaults.size() != expected) {
        refuse("has defaults for other keys than the profile's");
    }
    for (const auto& entry : defaults) {
        if (stems ? !is_stem_key(entry.first) : !registry.find(entry.first, nullptr)) {
            refuse("has defaults for other keys than the profile's");
        }
    }
}

void read_body(Reader& in, detail::ZiweiCatalogSnapshot& snapshot) {
    const StarRegistry& registry = snapshot.registry;
    for (auto count = in.number<std::uint32_t>(); count > 0; --count) {
        std::string key = in.text();
        const auto category = in.number<std::uint8_t>();
        if (category > static_cast<std::uint8_t>(StarCategory::Other)) {
            refuse("has an unknown star category");
        }
        snapshot.registry.add(std::move(key), static_cast<StarCategory>(category));
    }
    snapshot.natal_star_count = in.number<std::uint64_t>();
    if (snapshot.natal_star_count > registry.size()) {
        refuse("has more natal stars than stars");
    }
    OptionSelection& defaults = snapshot.defaults;
    for (std::string* option : {&defaults.placement_default, &defaults.brightness_default,
                                &defaults.sihua_default, &defaults.masters, &defaults.longevity}) {
        *option = in.text();
    }
    defaults.placement = read_options(in);
    defaults.brightness = read_options(in);
    defaults.sihua = read_options(in);
    check_default_keys(defaults.placement, registry, false);
    check_default_keys(defaults.brightness, registry, false);
    check_default_keys(defaults.sihua, registry, true);
    snapshot.placement_rules = read_rules<PlacementRuleMap>(in, [&](const std::string& key, PlacementRule& rule) {
        rule.star = in.number<StarId>();
        rule.dims = in.number<std::uint8_t>();
        read_cells(in, rule.input);
        read_cells(in, rule.stride);
        rule.count = in.number<std::uint16_t>();
        read_cells(in, rule.position);
        check_placement(key, rule, registry);
    });
    check_life_stage_options(snapshot.profile_path, snapshot.placement_rules);
    snapshot.brightness_rules = read_rules<BrightnessRuleMap>(in, [&](const std::string& key, BrightnessRule& rule) {
        keyed_star(key, registry);
        read_cells(in, rule.values);
        for (const std::int8_t value : rule.values) {
            if (value < -1 || value > 6) {
                refuse("has a brightness level outside -1..6");
            }
        }
    });
    snapshot.sihua_rules = read_rules<SihuaRuleMap>(in, [&](const std::string& key, SihuaRule& rule) {
        if (!is_stem_key(rule_subject(key))) {
            refuse("has a transformation rule of an unknown stem");
        }
        read_cells(in, rule.stars);
        for (const StarId star : rule.stars) {
            check_star(star, registry);
        }
    });
    snapshot.master_rules = read_rules<MasterRuleMap>(in, [&](const std::string&, MasterRule& rule) {
        rule.present = in.number<std::uint8_t>();
        read_cells(in, rule.life);
        read_cells(in, rule.body);
        if (rule.present != 1) {
            refuse("has a master table that is not present");
        }
        for (std::size_t branch = 0; branch < 12; ++branch) {
            check_star(rule.life[branch], registry);
            check_star(rule.body[branch], registry);
        }
    });
    if (!snapshot.master_rules.empty() && snapshot.sources.size() != kMaxSources) {
        refuse("has masters without their file");
    }
}

}  // namespace

std::string encode_snapshot(const detail::ZiweiCatalogSnapshot& snapshot, std::string_view key) {
    Writer body;
    body.text(key);
    body.text(snapshot.profile_path);
    body.number(static_cast<std::uint32_t>(snapshot.sources.size()));
    for (const SourceFile& source : snapshot.sources) {
        body.text(source.path);
        body.number(source.size);
        body.number(source.digest);
    }
    write_body(body, snapshot);
    const std::string payload = body.take();
    Writer out;
    out.raw(std::string_view(kMagic, sizeof kMagic));
    out.number(kFormatVersion);
    out.number(content_digest(payload));
    out.raw(payload);
    return out.take();
}

SnapshotHandle decode_snapshot(std::string_view bytes, const std::string& profile_path,
                               std::string_view key) noexcept {
    try {
        Reader header(bytes);
        if (header.take(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic) ||
            header.number<std::uint32_t>() != kFormatVersion) {
            return nullptr;
        }
        const auto digest = header.number<std::uint64_t>();
        const std::string_view payload = bytes.substr(sizeof kMagic + sizeof(std::uint32_t) + sizeof(std::uint64_t));
        if (content_digest(payload) != digest) {
            return nullptr;
        }
        Reader in(payload);
        if (in.text() != key || in.text() != profile_path) {
            return nullptr;
        }
        auto snapshot = std::make_shared<detail::ZiweiCatalogSnapshot>();
        snapshot->profile_path = profile_path;
        const auto sources = in.number<std::uint32_t>();
        if (sources < kMinSources || sources > kMaxSources) {
            return nullptr;
        }
        for (std::uint32_t index = 0; index < sources; ++index) {
            SourceFile source;
            source.path = in.text();
            source.size = in.number<std::uint64_t>();
            source.digest = in.number<std::uint64_t>();
            snapshot->sources.push_back(std::move(source));
        }
        if (snapshot->sources.front().path != profile_path) {
            return nullptr;
        }
        for (const SourceFile& source : snapshot->sources) {
            if (!source_is_current(source)) {
                return nullptr;
            }
        }
        read_body(in, *snapshot);
        if (!in.at_end()) {
            return nullptr;
        }
        // What a load checks last, and what keeps damaged tables out of every context.
        CompiledTables tables;
        OptionSelection resolved;
        compile_selection(*snapshot, OptionSelection{}, &tables, &resolved);
        snapshot->generation = next_generation();
        return snapshot;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace kaldra::ziwei
