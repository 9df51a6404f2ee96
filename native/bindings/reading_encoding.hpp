#pragma once
// Whole readings in one call, as tuples of ints that Python unpacks into its
// records without asking again star by star.
#include <pybind11/pybind11.h>

#include <vector>

#include "engine/chart.hpp"
#include "flow/flow_request.hpp"

namespace kaldra::ziwei::bindings {

// (anchors, summary, palaces, star_palaces, star_levels, star_masks):
//   anchors      the list of 31 anchor bytes that anchors() gives;
//   summary      (gender, bureau, body_palace, life_master, body_master,
//                 lu, quan, ke, ji, moves_forward);
//   palaces      12 tuples in palace order, the life palace first:
//                (branch, stem, decade_start_age, decade_end_age,
//                 small_limit_ages up to oldest_age, star ids ascending);
//   star_palaces, star_levels, star_masks
//                one entry per StarId: palace index or -1, brightness level
//                or -1, transformation mask.
pybind11::tuple encode_chart_reading(const ZiweiChart& chart, std::int32_t oldest_age,
                                     std::int32_t small_limit_year);

// (anchors, summary): the first two entries of encode_chart_reading, for callers
// that want the pillars and the summary without the palaces.
pybind11::tuple encode_chart_header(const ZiweiChart& chart);

// (level, life_palace, coordinate_stem, coordinate_branch, (lu, quan, ke, ji),
//  12 tuples of flow star ids by branch).
pybind11::tuple encode_layer_reading(const FlowLayer& layer);

// (target, decade, small_limit, layers), the values of set_flow's dict in its
// order: target (effective_birth_year, effective_target_year, target_month,
// target_month_sequence, target_month_building_branch, target_day,
// target_hour_index, target_rat_hour_segment, target_month_is_leap); decade
// (index, start_age, end_age, start_year, end_year, is_childhood,
// life_palace); small_limit (virtual_age, stem, branch); layers one
// encode_layer_reading per level.
pybind11::tuple encode_flow_outcome(const FlowResult& result, const std::vector<FlowLayer>& layers);

}  // namespace kaldra::ziwei::bindings
