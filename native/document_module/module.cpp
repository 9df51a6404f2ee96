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
void append_str(std::basic_string<Char>* out, PyObject* text) {
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    const void* data = PyUnicode_DATA(text);
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: append_widened(out, static_cast<const char*>(data), length); break;
        case PyUnicode_2BYTE_KIND: append_widened(out, static_cast<const char16_t*>(data), length); break;
        default: append_widened(out, static_cast<const char32_t*>(data), length); break;
    }
}

class ChartText {
public:
    ChartText(const std::vector<std::u32string>& star_heads, const std::vector<std::u32string>& brightness,
              const std::vector<std::u32string>& marks, const std::vector<std::u32string>& branches,
              const std::vector<std::u32string>& stems, const std::vector<std::u32string>& palace_names) try
        : fragments_(star_heads, brightness, marks, branches, stems, palace_names) {
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }

    py::str document(const ZiweiChart& chart, const py::str& head, const py::str& tail, std::int32_t oldest_age,
                     std::int32_t small_limit_year) const {
        const SmallLimitYear year = small_limit_year_of(small_limit_year);
        const std::uint32_t widest = std::max({fragments_.width(chart), width_of(head.ptr()), width_of(tail.ptr())});
        if (widest <= 0xFF) {
            return joined<char>(chart, head, tail, oldest_age, year, widest);
        }
        if (widest <= 0xFFFF) {
            return joined<char16_t>(chart, head, tail, oldest_age, year, widest);
        }
        return joined<char32_t>(chart, head, tail, oldest_age, year, widest);
    }

private:
    template <typename Char>
    py::str joined(const ZiweiChart& chart, const py::str& head, const py::str& tail, std::int32_t oldest_age,
                   SmallLimitYear year, std::uint32_t widest) const {
        std::basic_string<Char> text;
        text.reserve(1U << 15);  // a chart's text in one language is about 18,000 characters
        append_str(&text, head.ptr());
        fragments_.append_palaces(chart, oldest_age, year, &text);
        append_str(&text, tail.ptr());
        PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), static_cast<Py_UCS4>(widest));
        if (result == nullptr) {
            throw py::error_already_set();
        }
        std::memcpy(PyUnicode_DATA(result), text.data(), text.size() * sizeof(Char));
        return py::reinterpret_steal<py::str>(result);
    }

    Fragments fragments_;
};

// (branch, stem) of each palace in palace order, the life palace first.
py::bytes palace_signs(const ZiweiChart& chart) {
    const NatalChart& natal = chart.natal();
    std::string signs;
    for (const std::uint8_t branch : natal.anchors.palace_branches) {
        signs.push_back(static_cast<char>(branch));
        signs.push_back(static_cast<char>(natal.palace_stems[branch]));
    }
    return py::bytes(signs);
}

}  // namespace

}  // namespace kaldra::ziwei::document

PYBIND11_MODULE(_document, module) {
    using kaldra::ziwei::document::ChartText;
    module.doc() = "Charts of the Ziwei engine as the package's JSON document";
    module.def("palace_signs", &kaldra::ziwei::document::palace_signs, py::arg("chart"),
               "The branch and stem of each palace, the life palace first, as 24 bytes.");
    py::class_<ChartText> chart_text(module, "ChartText");
    chart_text
        .def(py::init<const std::vector<std::u32string>&, const std::vector<std::u32string>&,
                      const std::vector<std::u32string>&, const std::vector<std::u32string>&,
                      const std::vector<std::u32string>&, const std::vector<std::u32string>&>(),
             py::arg("star_heads"), py::arg("brightness"), py::arg("marks"), py::arg("branches"), py::arg("stems"),
             py::arg("palace_names"))
        .def("document", &ChartText::document, py::arg("chart"), py::arg("head"), py::arg("tail"),
             py::arg("oldest_age"), py::arg("small_limit_year"),
             "head, then the chart's palaces as a JSON array, then tail.");
    kaldra::ziwei::bindings::refuse_pickling(chart_text);
}
