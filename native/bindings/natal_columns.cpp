// Natal charts of many births, read from one buffer per fact and written
// straight into columns, one buffer per field, for tables of charts: no
// chart object and no per-birth or per-star Python value.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bindings/facts_decoding.hpp"
#include "bindings/natal_request.hpp"
#include "bindings/registration.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

inline constexpr std::uint8_t kNoPalace = 255;

// Column c of row r is element c * rows + r, so each column is one slice.
template <typename T>
class ColumnBlock {
public:
    ColumnBlock(std::size_t columns, std::size_t rows, T empty) : rows_(rows), cells_(columns * rows, empty) {}
    void set(std::size_t column, std::size_t row, T value) { cells_[column * rows_ + row] = value; }
    py::bytes bytes() const {
        return {reinterpret_cast<const char*>(cells_.data()), cells_.size() * sizeof(T)};
    }

private:
    std::size_t rows_;
    std::vector<T> cells_;
};

struct NatalColumns {
    NatalColumns(std::size_t stars, std::size_t rows)
        : star_palace(stars, rows, kNoPalace), star_brightness(stars, rows, -1),
          star_transformations(stars, rows, 0), anchors(kAnchorColumns, rows, kNoBranch),
          masters(2, rows, kNoStar), sihua(4, rows, kNoStar) {}

    // life branch, body branch, bureau index, Ziwei and Tianfu branches
    static constexpr std::size_t kAnchorColumns = 5;

    ColumnBlock<std::uint8_t> star_palace;
    ColumnBlock<std::int8_t> star_brightness;
    ColumnBlock<std::uint16_t> star_transformations;
    ColumnBlock<std::uint8_t> anchors;
    ColumnBlock<StarId> masters;  // life, body
    ColumnBlock<StarId> sihua;    // birth-year lu, quan, ke, ji

    void write(std::size_t row, const NatalChart& natal, const CompiledTables& tables, std::size_t natal_stars) {
        std::array<std::uint8_t, 12> palace_of_branch{};
        for (std::uint8_t palace = 0; palace < 12; ++palace) {
            palace_of_branch[natal.anchors.palace_branches[palace]] = palace;
        }
        for (std::uint8_t branch = 0; branch < 12; ++branch) {
            natal.palace_stars[branch].for_each_set([&](std::uint64_t star) {
                if (star < natal_stars) {
                    star_palace.set(star, row, palace_of_branch[branch]);
                    star_brightness.set(star, row, tables.brightness[star][branch]);
                }
            });
        }
        for (std::size_t star = 0; star < natal_stars && star < natal.transform_masks.size(); ++star) {
            star_transformations.set(star, row, natal.transform_masks[star]);
        }
        const std::uint8_t anchor_values[kAnchorColumns] = {natal.anchors.life(), natal.body_palace,
                                                            natal.anchors.bureau, natal.anchors.ziwei,
                                                            natal.anchors.tianfu};
        for (std::size_t column = 0; column < kAnchorColumns; ++column) {
            anchors.set(column, row, anchor_values[column]);
        }
        masters.set(0, row, natal.life_master);
        masters.set(1, row, natal.body_master);
        for (std::size_t kind = 0; kind < 4; ++kind) {
            sihua.set(kind, row, natal.sihua_stars[kind]);
        }
    }
};

// One input column: a C-contiguous buffer of `width` values of T per row.
template <typename T>
class InputColumn {
public:
    InputColumn(const py::dict& columns, const char* name, std::size_t width = 1) : name_(name), width_(width) {
        if (!columns.contains(name)) {
            throw py::key_error(std::string("births need a column ") + name);
        }
        auto* view = new Py_buffer();
        if (PyObject_GetBuffer(py::object(columns[name]).ptr(), view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
            delete view;
            throw py::error_already_set();
        }
        info_ = py::buffer_info(view);
        if (!info_.item_type_is_equivalent_to<T>()) {
            throw py::value_error(std::string("column ") + name + " has items of format '" + info_.format +
                                  "', expected '" + py::format_descriptor<T>::format() + "'");
        }
    }

    std::size_t rows() const { return static_cast<std::size_t>(info_.size) / width_; }
    void check_rows(std::size_t rows) const {
        if (static_cast<std::size_t>(info_.size) != rows * width_) {
            throw py::value_error(std::string("column ") + name_ + " must have " + std::to_string(width_) +
                                  " value(s) for each of the " + std::to_string(rows) + " births");
        }
    }
    const T* row(std::size_t row) const { return static_cast<const T*>(info_.ptr) + row * width_; }
    T operator[](std::size_t row) const { return *this->row(row); }

private:
    const char* name_;
    std::size_t width_;
    py::buffer_info info_;
};

// The births' facts and modes, column by column (see the stub for their types).
struct BirthColumns {
    explicit BirthColumns(const py::dict& columns)
        : solar_pillars(columns, "solar_pillars", 4), lunar_year(columns, "lunar_year"),
          lunar_month(columns, "lunar_month"), lunar_day(columns, "lunar_day"),
          lunar_is_leap(columns, "lunar_is_leap"),
          solar_day_from_previous_jie(columns, "solar_day_from_previous_jie"),
          instant_day(columns, "instant_day"), instant_fraction(columns, "instant_fraction"),
          virtual_time(columns, "virtual_time", 6), gender(columns, "gender"),
          leap_month_strategy(columns, "leap_month_strategy"), chart_mode(columns, "chart_mode"),
          wu_hu_dun_boundary(columns, "wu_hu_dun_boundary"), sihua_boundary(columns, "sihua_boundary"),
          body_master_boundary(columns, "body_master_boundary") {
        const std::size_t count = rows();
        solar_pillars.check_rows(count);
        lunar_month.check_rows(count);
        lunar_day.check_rows(count);
        lunar_is_leap.check_rows(count);
        solar_day_from_previous_jie.check_rows(count);
        instant_day.check_rows(count);
        instant_fraction.check_rows(count);
        virtual_time.check_rows(count);
        gender.check_rows(count);
        leap_month_strategy.check_rows(count);
        chart_mode.check_rows(count);
        wu_hu_dun_boundary.check_rows(count);
        sihua_boundary.check_rows(count);
        body_master_boundary.check_rows(count);
    }

    std::size_t rows() const { return lunar_year.rows(); }

    // The request of one birth, as decode_chart_facts makes it from a facts dict.
    ChartFacts facts(std::size_t row) const {
        ChartFacts record;
        if (!decode_pillar_codes(solar_pillars.row(row), record.pillars, kSolarYear)) {
            throw py::value_error("solar_pillars contains invalid Ganzhi values");
        }
        const double fraction = instant_fraction[row];
        if (!std::isfinite(fraction) || fraction < 0.0 || fraction >= 1.0) {
            throw py::value_error("instant_fraction must be a finite number in [0, 1)");
        }
        record.instant_utc = SplitJulianDate{instant_day[row], fraction};
        const std::int32_t* clock = virtual_time.row(row);
        record.virtual_time = CalendarDateTime{clock[0], clock[1], clock[2], clock[3], clock[4], clock[5]};
        record.gender = gender[row];
        record.lunar_year = lunar_year[row];
        record.lunar_month = lunar_month[row];
        record.lunar_day = lunar_day[row];
        record.lunar_is_leap = lunar_is_leap[row] != 0;
        record.lunar_month_name = record.lunar_month;  // a month's name is its number
        record.solar_day_from_previous_jie = solar_day_from_previous_jie[row];
        record.leap_month_strategy = leap_month_strategy[row];
        record.options = OptionBlock{wu_hu_dun_boundary[row], sihua_boundary[row], body_master_boundary[row],
                                     chart_mode[row]};
        resolve_effective_month(record, record.leap_month_strategy);
        derive_lunar_pillars(record);
        check_lunar_pillars(record);
        return record;
    }

    InputColumn<std::uint8_t> solar_pillars;
    InputColumn<std::int32_t> lunar_year;
    InputColumn<std::uint8_t> lunar_month;
    InputColumn<std::uint8_t> lunar_day;
    InputColumn<std::uint8_t> lunar_is_leap;
    InputColumn<std::uint16_t> solar_day_from_previous_jie;
    InputColumn<std::int64_t> instant_day;
    InputColumn<double> instant_fraction;
    InputColumn<std::int32_t> virtual_time;
    InputColumn<std::uint8_t> gender;
    InputColumn<std::uint8_t> leap_month_strategy;
    InputColumn<std::uint8_t> chart_mode;
    InputColumn<std::uint8_t> wu_hu_dun_boundary;
    InputColumn<std::uint8_t> sihua_boundary;
    InputColumn<std::uint8_t> body_master_boundary;
};

py::dict natal_columns(const ZiweiContext& context, const py::dict& births) {
    const BirthColumns input(births);
    const std::size_t rows = input.rows();
    const auto natal_stars = static_cast<std::size_t>(context.tables().natal_star_count);
    NatalColumns columns(natal_stars, rows);
    std::vector<std::pair<std::size_t, std::string>> refused;
    {
        // The buffers stay exported, so their memory stays put without the lock.
        py::gil_scoped_release unlocked;
        for (std::size_t row = 0; row < rows; ++row) {
            try {
                columns.write(row, natal_of_facts(context, input.facts(row)), context.tables(), natal_stars);
            } catch (const std::exception& error) {
                refused.emplace_back(row, error.what());
            }
        }
    }
    py::list failed;
    for (const auto& [row, message] : refused) {
        failed.append(py::make_tuple(row, message));
    }
    py::dict result;
    result["rows"] = rows;
    result["natal_star_count"] = natal_stars;
    result["failed"] = failed;
    result["star_palace"] = columns.star_palace.bytes();
    result["star_brightness"] = columns.star_brightness.bytes();
    result["star_transformations"] = columns.star_transformations.bytes();
    result["anchors"] = columns.anchors.bytes();
    result["masters"] = columns.masters.bytes();
    result["sihua"] = columns.sihua.bytes();
    return result;
}

}  // namespace

void register_natal_columns(py::class_<ZiweiContext>& context) {
    context.def("natal_columns", &natal_columns, py::arg("births"));
}

}  // namespace kaldra::ziwei::bindings
