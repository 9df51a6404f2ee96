// kaldra.ziwei._document: charts of the engine written as the package's JSON
// document, from fragments the package encodes once per profile and language.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/unpicklable.hpp"
#include "document_module/chart_text.hpp"
#include "document_module/origin_palace.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::document {

namespace {

// The width of a string (see width_of): each string is kept in the narrowest
// width its own code points need.
std::uint32_t width_of(PyObject* text) {
    if (PyUnicode_IS_ASCII(text)) {
        return 0x7F;
    }
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: return 0xFF;
        case PyUnicode_2BYTE_KIND: return 0xFFFF;
        default: return 0x10FFFF;
    }
}

template <typename Char>
void append_str(TextBuffer<Char>* out, PyObject* text) {
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    const void* data = PyUnicode_DATA(text);
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: out->append(static_cast<const char*>(data), length); break;
        case PyUnicode_2BYTE_KIND: out->append(static_cast<const char16_t*>(data), length); break;
        default: out->append(static_cast<const char32_t*>(data), length); break;
    }
}

class ChartText {
public:
    explicit ChartText(const FragmentTexts& texts) try : fragments_(texts) {
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }

    py::str document(const ZiweiChart& chart, const py::str& birth, const py::str& settings, const py::str& tail,
                     std::int32_t oldest_age, std::int32_t small_limit_year) const {
        const Parts parts{chart, birth, settings, tail, oldest_age, small_limit_year_of(small_limit_year)};
        const std::uint32_t fragments = fragments_.width(chart, oldest_age, parts.small_limit_year);
        const std::uint32_t widest =
            std::max({fragments, width_of(birth.ptr()), width_of(settings.ptr()), width_of(tail.ptr())});
        if (widest <= 0xFF) {
            return joined<char>(parts, widest);
        }
        if (widest <= 0xFFFF) {
            return joined<char16_t>(parts, widest);
        }
        return joined<char32_t>(parts, widest);
    }

private:
    struct Parts {
        const ZiweiChart& chart;
        const py::str& birth;
        const py::str& settings;
        const py::str& tail;
        std::int32_t oldest_age;
        SmallLimitYear small_limit_year;
    };

    template <typename Char>
    py::str joined(const Parts& parts, std::uint32_t widest) const {
        thread_local TextBuffer<Char> text;  // kept from chart to chart: no allocation of its own
        text.clear();
        TextSink<Char> sink(&text);
        append_str(&text, parts.birth.ptr());
        fragments_.write_pillars(parts.chart, sink);
        append_str(&text, parts.settings.ptr());
        fragments_.write_summary(parts.chart, sink);
        fragments_.write_palaces(parts.chart, parts.oldest_age, parts.small_limit_year, sink);
        append_str(&text, parts.tail.ptr());
        PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), static_cast<Py_UCS4>(widest));
        if (result == nullptr) {
            throw py::error_already_set();
        }
        std::memcpy(PyUnicode_DATA(result), text.data(), text.size() * sizeof(Char));
        return py::reinterpret_steal<py::str>(result);
    }

    Fragments fragments_;
};

std::uint8_t chart_origin_branch(const ZiweiChart& chart) { return origin_branch(chart.natal()); }

}  // namespace

}  // namespace kaldra::ziwei::document

PYBIND11_MODULE(_document, module) {
    using kaldra::ziwei::document::ChartText;
    module.doc() = "Charts of the Ziwei engine as the package's JSON document";
    module.def("origin_branch", &kaldra::ziwei::document::chart_origin_branch, py::arg("chart"),
               "The branch of the chart's 来因宫: the palace among 寅 to 亥 whose stem is the lunar year's.");
    py::class_<ChartText> chart_text(module, "ChartText");
    using Texts = std::vector<std::u32string>;
    chart_text
        .def(py::init([](const Texts& star_heads, const Texts& brightness, const Texts& marks, const Texts& branches,
                         const Texts& stems, const Texts& palace_names, const Texts& pillars, const Texts& zodiac,
                         const Texts& bureaus, const Texts& branch_keys, const Texts& star_references,
                         const Texts& kinds) {
                 return ChartText(kaldra::ziwei::document::FragmentTexts{
                     star_heads, brightness, marks, branches, stems, palace_names, pillars, zodiac, bureaus,
                     branch_keys, star_references, kinds});
             }),
             py::kw_only(), py::arg("star_heads"), py::arg("brightness"), py::arg("marks"), py::arg("branches"),
             py::arg("stems"), py::arg("palace_names"), py::arg("pillars"), py::arg("zodiac"), py::arg("bureaus"),
             py::arg("branch_keys"), py::arg("star_references"), py::arg("kinds"))
        .def("document", &ChartText::document, py::arg("chart"), py::arg("birth"), py::arg("settings"),
             py::arg("tail"), py::arg("oldest_age"), py::arg("small_limit_year"),
             "The chart's JSON document: birth, the pillars and zodiac, settings, the bureau through the "
             "transformations, the palaces, then tail.");
    kaldra::ziwei::bindings::refuse_pickling(chart_text);
}
