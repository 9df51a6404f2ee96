#pragma once
// 来因宫: the palace whose stem is the birth year's stem.
#include <cstdint>

#include "engine/chart.hpp"

namespace kaldra::ziwei::document {

// The published rule looks among the ten palaces 寅 to 亥, whose stems run through all
// ten stems by the five tigers; 子 and 丑 repeat the stems of 寅 and 卯 and are never the
// 来因宫. The year stem is the lunar year's, as for the birth-year transformations.
inline std::uint8_t origin_branch(const NatalChart& natal) noexcept {
    constexpr std::uint8_t kTiger = 2;
    const std::uint8_t year_stem = natal.anchors.pillars[kLunarYear].stem;
    for (std::uint8_t branch = kTiger; branch < 12; ++branch) {
        if (natal.palace_stems[branch] == year_stem) {
            return branch;
        }
    }
    return kTiger;  // not reached: the ten palaces hold every stem
}

}  // namespace kaldra::ziwei::document
