// SPDX-License-Identifier: GPL-3.0-or-later
// Counting, reading and freeing the result lists.
#include <vst3_gui/vst3_gui.h>

#include "scanlib/lists.h"

#include <limits>

namespace {

// Gives C callers bounds-checked reads of the two result lists, and frees them. The scan getters
// differ only in the member they pass to scan_field, which turns a null list or a bad index into
// kEmpty; the path getter makes the same checks itself. The count functions and element_at both
// rest on count_of, so the count a caller sees is the bound the getters enforce.
const char kEmpty[] = "";

template <typename Element>
int32_t count_of(const std::vector<Element>& elements) noexcept
{
    // Sizes above 2147483647 are capped there, since a plain cast could come out negative.
    constexpr auto max = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(elements.size() < max ? elements.size() : max);
}

// The element at `index`, or null for an index outside the list.
template <typename Element>
const Element* element_at(const std::vector<Element>& elements, int32_t index) noexcept
{
    // Refusing negatives keeps the cast below from turning -1 into a huge index; with 3 elements,
    // 0 to 2 pass.
    if (index < 0 || index >= count_of(elements))
        return nullptr;
    return &elements[static_cast<size_t>(index)];
}

template <typename Field>
const char* scan_field(const Vst3ScanList* list, int32_t index, Field field) noexcept
{
    if (!list)
        return kEmpty;
    const Vst3ScanEntry* entry = element_at(list->entries, index);
    // `field` is a pointer to a string member, so one body serves every scan getter.
    return entry ? (entry->*field).c_str() : kEmpty;
}

}  // namespace

extern "C" {

int32_t vst3_gui_scan_count(const Vst3ScanList* list)
{
    return list ? count_of(list->entries) : 0;
}

const char* vst3_gui_scan_get_name(const Vst3ScanList* list, int32_t index)
{
    return scan_field(list, index, &Vst3ScanEntry::name);
}

const char* vst3_gui_scan_get_vendor(const Vst3ScanList* list, int32_t index)
{
    return scan_field(list, index, &Vst3ScanEntry::vendor);
}

const char* vst3_gui_scan_get_uid(const Vst3ScanList* list, int32_t index)
{
    return scan_field(list, index, &Vst3ScanEntry::uid);
}

const char* vst3_gui_scan_get_path(const Vst3ScanList* list, int32_t index)
{
    return scan_field(list, index, &Vst3ScanEntry::path);
}

const char* vst3_gui_scan_get_subcategories(const Vst3ScanList* list, int32_t index)
{
    return scan_field(list, index, &Vst3ScanEntry::subcategories);
}

void vst3_gui_scan_free(Vst3ScanList* list)
{
    delete list;
}

int32_t vst3_gui_module_paths_count(const Vst3ModulePathList* list)
{
    return list ? count_of(list->paths) : 0;
}

const char* vst3_gui_module_paths_get(const Vst3ModulePathList* list, int32_t index)
{
    if (!list)
        return kEmpty;
    const std::string* path = element_at(list->paths, index);
    return path ? path->c_str() : kEmpty;
}

void vst3_gui_module_paths_free(Vst3ModulePathList* list)
{
    // Destroys the strings too, so pointers got from the getter dangle afterwards.
    delete list;
}

}  // extern "C"
