#include "bindings/reading_encoding.hpp"

#include <array>

#include "bindings/result_encoding.hpp"
#include "common/status.hpp"
#include "flow/periods.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

// A tuple built from the values `make(i)` for i in [0, size).
template <typename Make>
py::tuple tuple_of(std::size_t size, Make&& make) {
    py::tuple tuple(size);
    for (std::size_t index = 0; index < size; ++index) {
        PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(index), make(index).release().ptr());
    }
    return tuple;
}

py::int_ int_of(long value) {
    PyObject* number = PyLong_FromLong(value);
    if (number == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::int_>(number);
}

template <typename Range>
py::tuple int_tuple(const Range& values) {
    return tuple_of(std::size(values), [&](std::size_t index) { return int_of(static_cast<long>(values[index])); });
}

py::tuple star_tuple(const DynamicBitset& stars) {
    py::tuple ids(static_cast<std::size_t>(stars.count()));
    Py_ssize_t index = 0;
    stars.for_each_set([&](std::uint64_t star) {
        PyTuple_SET_ITEM(ids.ptr(), index++, int_of(static_cast<long>(star)).release().ptr());
    });
    return ids;
}

py::tuple summary_tuple(const ZiweiChart& chart) {
    const NatalChart& natal = chart.natal();
    const auto& sihua = natal.sihua_stars;
    const bool forward = decades_move_forward(natal, lunar_birth_year(natal));
    return py::make_tuple(natal.gender, natal.anchors.bureau, natal.body_palace, natal.life_master,
                          natal.body_master, sihua[0], sihua[1], sihua[2], sihua[3], forward);
}

py::tuple palace_tuples(const ZiweiChart& chart, std::int32_t oldest_age, SmallLimitYear small_limit_year) {
    const NatalChart& natal = chart.natal();
    std::array<AgeRange, 12> decades{};
    check_status(decade_ages(natal, lunar_birth_year(natal), &decades), "ZiweiChart.reading");
    std::vector<std::int32_t> ages;
    return tuple_of(12, [&](std::size_t palace) {
        const std::uint8_t branch = natal.anchors.palace_branches[palace];
        check_status(small_limit_ages(natal, small_limit_year_branch(natal, small_limit_year), branch, oldest_age, &ages),
                     "ZiweiChart.reading");
        return py::make_tuple(branch, natal.palace_stems[branch], decades[branch].start_age,
                              decades[branch].end_age, int_tuple(ages), star_tuple(natal.palace_stars[branch]));
    });
}

}  // namespace

py::tuple encode_chart_reading(const ZiweiChart& chart, std::int32_t oldest_age, std::int32_t small_limit_year) {
    const NatalChart& natal = chart.natal();
    std::vector<std::uint8_t> branches;
    check_status(chart.star_positions(&branches), "ZiweiChart.reading");
    const std::size_t star_count = branches.size();
    py::tuple palaces = tuple_of(star_count, [&](std::size_t star) {
        return int_of(branches[star] == kNoBranch ? -1 : chart.palace_of_branch(branches[star]));
    });
    py::tuple levels = tuple_of(star_count, [&](std::size_t star) {
        std::int8_t level = -1;
        check_status(chart.star_level(static_cast<StarId>(star), &level), "ZiweiChart.reading");
        return int_of(level);
    });
    py::tuple masks = tuple_of(star_count, [&](std::size_t star) {
        return int_of(chart.transform_mask(static_cast<StarId>(star)));
    });
    return py::make_tuple(encode_anchors(natal.anchors), summary_tuple(chart), palace_tuples(chart, oldest_age, small_limit_year_of(small_limit_year)),
                          std::move(palaces), std::move(levels), std::move(masks));
}

py::tuple encode_chart_header(const ZiweiChart& chart) {
    return py::make_tuple(encode_anchors(chart.natal().anchors), summary_tuple(chart));
}

py::tuple encode_layer_reading(const FlowLayer& layer) {
    return py::make_tuple(layer.level, layer.life_palace, layer.coordinate_stem, layer.coordinate_branch,
                          int_tuple(layer.transforms),
                          tuple_of(12, [&](std::size_t branch) { return star_tuple(layer.palace_stars[branch]); }));
}

py::tuple encode_flow_outcome(const FlowResult& result, const std::vector<FlowLayer>& layers) {
    const FlowTarget& target = result.target;
    const DecadePeriod& decade = result.decade;
    const SmallLimit& limit = result.small_limit;
    return py::make_tuple(
        py::make_tuple(target.effective_birth_year, target.effective_target_year, target.target_month,
                       target.target_month_sequence, target.target_month_building_branch, target.target_day,
                       target.target_hour_index, target.target_rat_hour_segment, target.target_month_is_leap),
        py::make_tuple(decade.index, decade.start_age, decade.end_age, decade.start_year, decade.end_year,
                       decade.is_childhood, decade.branch),
        py::make_tuple(limit.virtual_age, limit.stem, limit.branch),
        tuple_of(layers.size(), [&](std::size_t level) { return encode_layer_reading(layers[level]); }));
}

}  // namespace kaldra::ziwei::bindings
