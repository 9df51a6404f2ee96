// Compiled snapshots forged with a correct digest: anything the loader could
// not have made from rule files is refused, wherever it lies (a rule of an
// option the defaults do not choose included).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/compiled_snapshot.hpp"
#include "catalog/data_catalog.hpp"

namespace kaldra::ziwei {
namespace {

const char* const kSmallProfile = ZIWEI_TEST_DATA_DIR "/small_profile/profile.toml";
constexpr std::string_view kKey = "build-1";
constexpr std::size_t kHeaderBytes = 16;  // magic, format version, digest

detail::ZiweiCatalogSnapshot small_snapshot() { return *load_snapshot(kSmallProfile); }

SnapshotHandle decoded(const detail::ZiweiCatalogSnapshot& snapshot) {
    return decode_snapshot(encode_snapshot(snapshot, kKey), kSmallProfile, kKey);
}

// The bytes with their digest made right again, as a forger would.
std::string resealed(std::string bytes) {
    const std::uint64_t digest = content_digest(std::string_view(bytes).substr(kHeaderBytes));
    for (std::size_t byte = 0; byte < 8; ++byte) {
        bytes[8 + byte] = static_cast<char>((digest >> (8 * byte)) & 0xFF);
    }
    return bytes;
}

TEST(CompiledSnapshot, RoundTripsToTheSameBytes) {
    const std::string bytes = encode_snapshot(small_snapshot(), kKey);
    const SnapshotHandle snapshot = decode_snapshot(bytes, kSmallProfile, kKey);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(encode_snapshot(*snapshot, kKey), bytes);
}

TEST(CompiledSnapshot, RefusesTrailingBytesAndUnknownCategories) {
    const std::string bytes = encode_snapshot(small_snapshot(), kKey);
    EXPECT_FALSE(decode_snapshot(resealed(bytes + '\0'), kSmallProfile, kKey));
    detail::ZiweiCatalogSnapshot forged = small_snapshot();
    StarRegistry registry;
    for (std::size_t id = 0; id < forged.registry.size(); ++id) {
        const StarEntry& entry = forged.registry.at(static_cast<StarId>(id));
        registry.add(entry.key, id == 0 ? static_cast<StarCategory>(6) : entry.category);
    }
    forged.registry = registry;
    EXPECT_FALSE(decoded(forged));
}

PlacementRule& placement(detail::ZiweiCatalogSnapshot& snapshot, const std::string& star, const std::string& option) {
    return snapshot.placement_rules.at(rule_key(star, option));
}

struct Forgery {
    const char* name;
    std::function<void(detail::ZiweiCatalogSnapshot&)> apply;
};

class ForgedSnapshot : public testing::TestWithParam<Forgery> {};

TEST_P(ForgedSnapshot, IsRefused) {
    detail::ZiweiCatalogSnapshot forged = small_snapshot();
    GetParam().apply(forged);
    EXPECT_FALSE(decoded(forged));
}

const Forgery kForgeries[] = {
    {"PlacementOfAnotherStar", [](auto& s) { placement(s, "zuofu", "option2").star = 0; }},
    {"PositionPastTheBranches", [](auto& s) { placement(s, "zuofu", "option2").position[3] = 12; }},
    {"CellPastTheTable", [](auto& s) { placement(s, "zuofu", "option2").position[12] = 1; }},
    {"UnknownInput", [](auto& s) { placement(s, "zuofu", "option2").input[0] = 30; }},
    {"InputPastTheTable", [](auto& s) { placement(s, "zuofu", "option2").input[2] = 1; }},
    {"WrongStride", [](auto& s) { placement(s, "changsheng", "alt").stride[0] = 2; }},
    {"WrongCount", [](auto& s) { placement(s, "changsheng", "alt").count = 4; }},
    {"NoDimensions", [](auto& s) { placement(s, "changsheng", "alt").dims = 0; }},
    {"LifeStageMissing", [](auto& s) { s.placement_rules.erase(rule_key("muyu", "alt")); }},
    {"RuleOfUnknownStar", [](auto& s) {
         s.placement_rules[rule_key("nosuchstar", "option1")] = placement(s, "zuofu", "option2");
     }},
    {"RuleKeyWithoutOption", [](auto& s) {
         s.brightness_rules["ziwei"] = s.brightness_rules.at(rule_key("ziwei", "option2"));
     }},
    {"BrightnessPastTheLevels", [](auto& s) { s.brightness_rules.at(rule_key("ziwei", "option2")).values[5] = 7; }},
    {"TransformationOfUnknownStem", [](auto& s) {
         s.sihua_rules[rule_key("zeta", "option1")] = s.sihua_rules.at(rule_key("geng", "option2"));
     }},
    {"TransformedStarPastTheRegistry", [](auto& s) {
         s.sihua_rules.at(rule_key("geng", "option2")).stars[3] = static_cast<StarId>(s.registry.size());
     }},
    {"MasterTableNotPresent", [](auto& s) { s.master_rules.begin()->second.present = 2; }},
    {"MasterPastTheRegistry", [](auto& s) {
         s.master_rules.begin()->second.body[7] = static_cast<StarId>(s.registry.size());
     }},
    {"MastersWithoutTheirFile", [](auto& s) { s.sources.pop_back(); s.sources.pop_back(); s.sources.emplace_back(s.sources[1]); }},
    {"TooFewSources", [](auto& s) { s.sources.pop_back(); s.sources.pop_back(); }},
    {"DefaultOfUnknownStar", [](auto& s) { s.defaults.placement["nosuchstar"] = "option1"; }},
    {"StarWithoutDefault", [](auto& s) { s.defaults.brightness.erase("ziwei"); }},
    {"StemWithoutDefault", [](auto& s) { s.defaults.sihua.erase("geng"); }},
    {"MoreNatalStarsThanStars", [](auto& s) { s.natal_star_count = s.registry.size() + 1; }},
    {"OptionNotUtf8", [](auto& s) { s.defaults.placement.begin()->second = "option\xff"; }},
};

INSTANTIATE_TEST_SUITE_P(Forgeries, ForgedSnapshot, testing::ValuesIn(kForgeries),
                         [](const testing::TestParamInfo<Forgery>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kaldra::ziwei
