// SPDX-License-Identifier: GPL-3.0-or-later
// Owning C++ types over the C interface of vst3_gui.h. Each list frees itself
// with the matching call and iterates over its entries. Header-only: nothing
// here is part of the library's exported interface.
#pragma once

#include <vst3_gui/vst3_gui.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vst3_gui {

// Walks a list by index, from 0 to its size; gives the entries by value.
template <typename List>
class IndexIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = decltype(std::declval<const List&>()[0]);
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    IndexIterator(const List& list, int32_t index) noexcept : list_(&list), index_(index) {}
    value_type operator*() const noexcept { return (*list_)[index_]; }
    IndexIterator& operator++() noexcept
    {
        ++index_;
        return *this;
    }
    bool operator==(const IndexIterator& other) const noexcept { return index_ == other.index_; }
    bool operator!=(const IndexIterator& other) const noexcept { return index_ != other.index_; }

private:
    const List* list_;
    int32_t index_;
};

// One audio processor class of a ScanList. The texts are the library's bytes,
// borrowed from the list: valid while it lives.
struct ScanEntry
{
    std::string_view name;
    std::string_view vendor;
    std::string_view uid;
    std::string_view path;
    std::string_view subcategories;
};

// One line that a scan had to say: its kind (VST3_GUI_DIAGNOSTIC_*) and its
// text, as vst3_gui_scan_module writes it to stderr, without the final newline.
struct ScanDiagnostic
{
    int32_t kind;
    std::string line;
};

// The result of vst3_gui_scan_module, freed with vst3_gui_scan_free.
class ScanList
{
public:
    // Takes `list` over; null is an empty list.
    explicit ScanList(Vst3ScanList* list = nullptr) noexcept : list_(list) {}

    // Scans the module at `path` (see vst3_gui_scan_module).
    static ScanList scan(const char* path) noexcept { return ScanList(vst3_gui_scan_module(path)); }

    // Scans the module at `path`, appending the lines it has to say to
    // `diagnostics` instead of writing them to stderr (see
    // vst3_gui_scan_module_with_diagnostics). No memory left for a line ends
    // the process (std::terminate).
    static ScanList scan(const char* path, std::vector<ScanDiagnostic>& diagnostics) noexcept
    {
        return ScanList(vst3_gui_scan_module_with_diagnostics(path, &keep_diagnostic, &diagnostics));
    }

    // Scans the module at `path`, its lines on stderr, and sets `reason` to
    // why the list is null (VST3_GUI_REASON_*; see
    // vst3_gui_scan_module_with_reason).
    static ScanList scan(const char* path, int32_t& reason) noexcept
    {
        return ScanList(vst3_gui_scan_module_with_reason(path, nullptr, nullptr, &reason));
    }

    const Vst3ScanList* get() const noexcept { return list_.get(); }
    explicit operator bool() const noexcept { return list_ != nullptr; }
    int32_t size() const noexcept { return vst3_gui_scan_count(get()); }

    // Entry `index`; empty texts outside [0, size()).
    ScanEntry operator[](int32_t index) const noexcept
    {
        return {vst3_gui_scan_get_name(get(), index), vst3_gui_scan_get_vendor(get(), index),
                vst3_gui_scan_get_uid(get(), index), vst3_gui_scan_get_path(get(), index),
                vst3_gui_scan_get_subcategories(get(), index)};
    }

    IndexIterator<ScanList> begin() const noexcept { return {*this, 0}; }
    IndexIterator<ScanList> end() const noexcept { return {*this, size()}; }

private:
    static void keep_diagnostic(void* diagnostics, int32_t kind, const char* line) noexcept
    {
        static_cast<std::vector<ScanDiagnostic>*>(diagnostics)->push_back({kind, line});
    }

    struct Free
    {
        void operator()(Vst3ScanList* list) const noexcept { vst3_gui_scan_free(list); }
    };
    std::unique_ptr<Vst3ScanList, Free> list_;
};

// The result of vst3_gui_get_module_paths, freed with
// vst3_gui_module_paths_free. The paths are the bytes that the file system
// holds, valid UTF-8 or not: they name the bundles, and a converted path
// would name another file or none. Code that must give UTF-8 text converts
// them where it writes them.
class ModulePathList
{
public:
    // Takes `list` over; null is an empty list.
    explicit ModulePathList(Vst3ModulePathList* list = nullptr) noexcept : list_(list) {}

    // The installed module bundles (see vst3_gui_get_module_paths).
    static ModulePathList installed() noexcept { return ModulePathList(vst3_gui_get_module_paths()); }

    const Vst3ModulePathList* get() const noexcept { return list_.get(); }
    explicit operator bool() const noexcept { return list_ != nullptr; }
    int32_t size() const noexcept { return vst3_gui_module_paths_count(get()); }

    // Path `index`; empty outside [0, size()).
    std::string_view operator[](int32_t index) const noexcept { return vst3_gui_module_paths_get(get(), index); }

    IndexIterator<ModulePathList> begin() const noexcept { return {*this, 0}; }
    IndexIterator<ModulePathList> end() const noexcept { return {*this, size()}; }

private:
    struct Free
    {
        void operator()(Vst3ModulePathList* list) const noexcept { vst3_gui_module_paths_free(list); }
    };
    std::unique_ptr<Vst3ModulePathList, Free> list_;
};

}  // namespace vst3_gui
