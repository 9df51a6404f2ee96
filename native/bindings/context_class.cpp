#include <pybind11/stl.h>

#include "bindings/catalog_capsule.hpp"
#include "bindings/natal_request.hpp"
#include "bindings/registration.hpp"
#include "bindings/result_encoding.hpp"
#include "bindings/unpicklable.hpp"
#include "engine/context.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

struct OptionKey {
    const char* key;
    std::string OptionSelection::*field;
};

struct OptionMapKey {
    const char* key;
    OptionMap OptionSelection::*field;
};

constexpr OptionKey kOptionKeys[] = {
    {"placement_default", &OptionSelection::placement_default},
    {"brightness_default", &OptionSelection::brightness_default},
    {"sihua_default", &OptionSelection::sihua_default},
    {"masters", &OptionSelection::masters},
    {"longevity", &OptionSelection::longevity},
};

constexpr OptionMapKey kOptionMapKeys[] = {
    {"placement", &OptionSelection::placement},
    {"brightness", &OptionSelection::brightness},
    {"sihua", &OptionSelection::sihua},
};

OptionSelection decode_selection(const py::dict& selection) {
    OptionSelection decoded;
    const py::object get = selection.attr("get");
    for (const OptionKey& option : kOptionKeys) {
        const py::object value = get(option.key, py::none());
        if (!value.is_none()) {
            decoded.*option.field = py::cast<std::string>(value);
        }
    }
    for (const OptionMapKey& component : kOptionMapKeys) {
        const py::object value = get(component.key, py::none());
        if (value.is_none()) {
            continue;
        }
        const py::dict choices(value);
        OptionMap& map = decoded.*component.field;
        for (const auto& [choice_key, option] : choices) {
            map[py::cast<std::string>(choice_key)] = py::cast<std::string>(option);
        }
    }
    return decoded;
}

py::dict star_metadata(const ZiweiContext& context, StarId star) {
    const StarEntry& entry = context.snapshot().registry.at(star);
    PyObject* key = PyUnicode_DecodeUTF8(entry.key.data(), static_cast<Py_ssize_t>(entry.key.size()), "strict");
    if (key == nullptr) {
        throw py::error_already_set();
    }
    py::dict metadata;
    metadata["id"] = star;
    metadata["key"] = py::reinterpret_steal<py::str>(key);
    metadata["category"] = static_cast<int>(entry.category);
    return metadata;
}

int find_star(const ZiweiContext& context, const std::string& key) {
    StarId star = 0;
    return context.snapshot().registry.find(key, &star) ? star : -1;
}

ZiweiChart create_chart(const ZiweiContext& context, const py::dict& facts, const SplitJulianDate& instant_utc,
                        const CalendarDateTime& virtual_time, std::int32_t gender, std::int32_t rat_hour_mode,
                        std::int32_t leap_month_strategy, std::int32_t chart_mode,
                        std::int32_t wu_hu_dun_boundary, std::int32_t sihua_boundary,
                        std::int32_t body_master_boundary) {
    const ChartModes modes{rat_hour_mode, leap_month_strategy, chart_mode,
                           wu_hu_dun_boundary, sihua_boundary, body_master_boundary};
    return ZiweiChart(context, natal_from_request(context, facts, instant_utc, virtual_time, gender, modes));
}

py::dict stem_transformations(const ZiweiContext& context, std::int32_t stem) {
    if (static_cast<std::uint32_t>(stem) >= kStemCount) {
        throw py::value_error("stem must be from 0 through 9");
    }
    return encode_transforms(context.tables().sihua[static_cast<std::size_t>(stem)]);
}

}  // namespace

void register_context(py::module_& module) {
    py::class_<ZiweiContext> context_class(module, "NativeZiweiContext");
    context_class.def(py::init([](const py::capsule& catalog, const py::dict& selection) {
                 ZiweiDataCatalog& source = catalog_from_capsule(catalog);
                 return ZiweiContext::create(source, decode_selection(selection));
             }),
             py::arg("catalog"), py::arg("selection"))
        .def_property_readonly("generation", &ZiweiContext::generation)
        .def_property_readonly("star_count",
                               [](const ZiweiContext& context) { return context.snapshot().registry.size(); })
        .def_property_readonly("natal_star_count",
                               [](const ZiweiContext& context) { return context.snapshot().natal_star_count; })
        .def("find_star", &find_star)
        .def("star_metadata", &star_metadata)
        .def("stem_transformations", &stem_transformations, py::arg("stem"))
        .def("create_chart", &create_chart, py::arg("facts"), py::arg("instant_utc"), py::arg("virtual_time"),
             py::arg("gender"), py::arg("rat_hour_mode") = 0, py::arg("leap_month_strategy") = 2,
             py::arg("chart_mode") = 0, py::arg("wu_hu_dun_boundary") = 1, py::arg("sihua_boundary") = 1,
             py::arg("body_master_boundary") = 1);
    register_natal_columns(context_class);
    refuse_pickling(context_class);
}

}  // namespace kaldra::ziwei::bindings
