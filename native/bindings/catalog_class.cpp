#include <pybind11/stl.h>

#include <stdexcept>

#include "bindings/catalog_capsule.hpp"
#include "bindings/registration.hpp"
#include "bindings/unpicklable.hpp"
#include "catalog/compiled_snapshot.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/option_listing.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

// The capsule holds a reference to the catalog's Python object (its context),
// so a context can never be built from a catalog that was already released.
void release_catalog_reference(PyObject* capsule) {
    Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(capsule)));
}

py::capsule catalog_capsule(const py::object& self) {
    auto& catalog = self.cast<ZiweiDataCatalog&>();
    PyObject* capsule = PyCapsule_New(&catalog, kCatalogCapsuleName, &release_catalog_reference);
    if (capsule == nullptr) {
        throw py::error_already_set();
    }
    if (PyCapsule_SetContext(capsule, Py_NewRef(self.ptr())) != 0) {
        Py_DECREF(self.ptr());
        Py_DECREF(capsule);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::capsule>(capsule);
}

py::dict encode_choices(const OptionChoices& choices) {
    py::dict encoded;
    encoded["default"] = choices.default_choice.empty() ? py::object(py::none()) : py::str(choices.default_choice);
    encoded["choices"] = py::cast(choices.choices);
    return encoded;
}

py::dict encode_keyed(const KeyedChoices& keyed) {
    py::dict encoded;
    for (const auto& [key, choices] : keyed) {
        encoded[py::str(key)] = encode_choices(choices);
    }
    return encoded;
}

SnapshotHandle current_snapshot(const ZiweiDataCatalog& catalog) {
    SnapshotHandle snapshot = catalog.snapshot();
    if (!snapshot) {
        throw std::logic_error("ZiweiDataCatalog is not initialized");
    }
    return snapshot;
}

// Keys as a selection names them.
py::dict options(const ZiweiDataCatalog& catalog) {
    const OptionListing listing = list_options(*current_snapshot(catalog));
    py::dict encoded;
    encoded["placement_default"] = encode_choices(listing.placement_default);
    encoded["brightness_default"] = encode_choices(listing.brightness_default);
    encoded["sihua_default"] = encode_choices(listing.sihua_default);
    encoded["masters"] = encode_choices(listing.masters);
    encoded["longevity"] = encode_choices(listing.longevity);
    encoded["placement"] = encode_keyed(listing.placement);
    encoded["brightness"] = encode_keyed(listing.brightness);
    encoded["sihua"] = encode_keyed(listing.sihua);
    return encoded;
}

py::bytes compiled(const ZiweiDataCatalog& catalog, const std::string& key) {
    return py::bytes(encode_snapshot(*current_snapshot(catalog), key));
}

// None when the bytes cannot be trusted for this profile: the caller loads it anew.
std::unique_ptr<ZiweiDataCatalog> from_compiled(const std::string& profile_path, const py::bytes& bytes,
                                                const std::string& key) {
    SnapshotHandle snapshot = decode_snapshot(std::string_view(bytes), profile_path, key);
    return snapshot ? std::make_unique<ZiweiDataCatalog>(profile_path, std::move(snapshot)) : nullptr;
}

}  // namespace

ZiweiDataCatalog& catalog_from_capsule(const py::capsule& capsule) {
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCatalogCapsuleName);
    if (pointer == nullptr) {
        throw py::error_already_set();
    }
    return *static_cast<ZiweiDataCatalog*>(pointer);
}

void register_catalog(py::module_& module) {
    py::class_<ZiweiDataCatalog> catalog(module, "NativeZiweiDataCatalog");
    catalog.def(py::init<std::string>(), py::arg("profile_path"))
        .def("_core_context_capsule", &catalog_capsule)
        .def("reload", &ZiweiDataCatalog::reload)
        .def("options", &options)
        .def("compiled", &compiled, py::arg("key"))
        .def_static("from_compiled", &from_compiled, py::arg("profile_path"), py::arg("compiled"), py::arg("key"))
        .def_property_readonly("generation", &ZiweiDataCatalog::generation);
    refuse_pickling(catalog);
}

}  // namespace kaldra::ziwei::bindings
