#pragma once
// Placement tables: in which branch a star stands, as a flat lookup table over
// one to three chart inputs.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalog/star_registry.hpp"
#include "catalog/toml_access.hpp"

namespace kaldra::ziwei {

enum class InputSource : std::uint8_t {
    SolarYearStem = 0, SolarYearBranch, SolarMonthStem, SolarMonthBranch,
    SolarDayStem, SolarDayBranch, SolarHourStem, SolarHourBranch,
    LunarYearStem, LunarYearBranch, LunarMonthStem, LunarMonthBranch,
    LunarDayStem, LunarDayBranch, LunarHourStem, LunarHourBranch,
    AnchorBureau, AnchorZiwei, AnchorTianfu, AnchorLife, AnchorBody,
    SolarZhengKong, SolarFuKong, LunarZhengKong, LunarFuKong,
    SolarMonthIndex, LunarMonthIndex, LunarDayIndex, SolarDayIndex, BirthGender,
};

inline constexpr std::uint8_t kInputSourceCount = 30;
inline constexpr std::uint16_t kMaxPlacementCells = 384;
inline constexpr std::uint8_t kMaxPlacementInputs = 3;

// Number of values an input takes; 0 for codes above 29.
std::uint16_t input_domain(std::uint8_t code) noexcept;
bool parse_input_source(std::string_view name, std::uint8_t* code) noexcept;

// Fixed-size so compiled tables are flat arrays and a lookup never allocates.
struct PlacementRule {
    StarId star = 0;
    std::uint8_t dims = 0;
    std::array<std::uint8_t, kMaxPlacementInputs> input{};
    std::array<std::uint16_t, kMaxPlacementInputs> stride{};
    std::uint16_t count = 0;
    std::array<std::uint8_t, kMaxPlacementCells> position{};
};

// "<star or stem key>\n<option>"
std::string rule_key(std::string_view key, std::string_view option);

using PlacementRuleMap = std::unordered_map<std::string, PlacementRule>;

inline constexpr std::array<std::string_view, 12> kLifeStageKeys = {
    "changsheng", "muyu", "guandai", "linguan", "diwang", "shuai",
    "bing", "si", "mu", "jue", "tai", "yang"};

bool is_life_stage_key(std::string_view key) noexcept;

// Throws RuleLoadError naming `path` unless every longevity option of `rules`
// places all twelve life stages.
void check_life_stage_options(const std::string& path, const PlacementRuleMap& rules);

// Parses `placements` of the placement rules file, then checks that every
// life-stage option defines all twelve stages. Throws RuleLoadError.
PlacementRuleMap load_placement_rules(const std::string& path, TomlValue root,
                                      const StarRegistry& registry);

}  // namespace kaldra::ziwei
