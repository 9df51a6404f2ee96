// kaldra.ziwei._document: charts of the engine written as the package's JSON
// document, from fragments the package encodes once per profile and language.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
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
        case PyUnicode_1BYTE_KIND: out->append(static_cast<const Py_UCS1*>(data), length); break;
        case PyUnicode_2BYTE_KIND: out->append(static_cast<const Py_UCS2*>(data), length); break;
        default: out->append(static_cast<const Py_UCS4*>(data), length); break;
    }
}

// The string a document is written into: made about as long as the last document of its
// width was, grown if need be, and cut to the text's length at the end. No text is copied
// but when it grows.
template <typename Char>
class StringText {
public:
    explicit StringText(Py_UCS4 widest) noexcept : widest_(widest) {}
    StringText(const StringText&) = delete;
    StringText& operator=(const StringText&) = delete;
    ~StringText() { Py_XDECREF(string_); }

    static Char* grow(void* owner, std::size_t needed, std::size_t* capacity) {
        auto& text = *static_cast<StringText*>(owner);
        if (text.string_ == nullptr) {
            *capacity = std::max(needed, last_length_ + last_length_ / 8);
            text.string_ = PyUnicode_New(static_cast<Py_ssize_t>(*capacity), text.widest_);
            if (text.string_ == nullptr) {
                throw py::error_already_set();
            }
        } else {
            *capacity = std::max(needed, *capacity * 2);
            text.resize(*capacity);
        }
        return static_cast<Char*>(PyUnicode_DATA(text.string_));
    }

    py::str finished(std::size_t length) {
        if (string_ == nullptr) {
            return py::str();  // nothing was written
        }
        resize(length);
        last_length_ = length;
        return py::reinterpret_steal<py::str>(std::exchange(string_, nullptr));
    }

private:
    // A failed resize leaves the string as it was, still this text's.
    void resize(std::size_t length) {
        if (PyUnicode_Resize(&string_, static_cast<Py_ssize_t>(length)) != 0) {
            throw py::error_already_set();
        }
    }

    static constexpr std::size_t kFirstLength = 1U << 14;
    static thread_local inline std::size_t last_length_ = kFirstLength;

    PyObject* string_ = nullptr;
    Py_UCS4 widest_;
};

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
        StringText<Char> text(static_cast<Py_UCS4>(widest));
        TextBuffer<Char> buffer(&text, &StringText<Char>::grow);
        TextSink<Char> sink(&buffer);
        append_str(&buffer, parts.birth.ptr());
        fragments_.write_pillars(parts.chart, sink);
        append_str(&buffer, parts.settings.ptr());
        fragments_.write_summary(parts.chart, sink);
        fragments_.write_palaces(parts.chart, parts.oldest_age, parts.small_limit_year, sink);
        append_str(&buffer, parts.tail.ptr());
        return text.finished(buffer.size());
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
