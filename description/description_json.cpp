// SPDX-License-Identifier: GPL-3.0-or-later
#include "description/description_json.h"

#include "text/json_string.h"
#include "text/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace description {
namespace {

// The field's integer, where it is one that the field's type holds.
template <typename Integer>
Integer integer_at(const Json& json, const char* name)
{
    // A plain get<Integer>() would cast without a look at the range, and would make 2 of 2.5. Here
    // 4294967296 for a 32-bit field, -1 for an unsigned one and any fraction fall through to the
    // throw at the end. The types used are 32 bits wide, so that both of their limits fit the
    // signed 64-bit comparison below.
    const Json& value = json.at(name);
    using Limits = std::numeric_limits<Integer>;
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(Limits::max()))
            return static_cast<Integer>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number >= static_cast<std::int64_t>(Limits::min()) && number <= static_cast<std::int64_t>(Limits::max()))
            return static_cast<Integer>(number);
    }
    throw Json::out_of_range::create(406, std::string("'") + name + "' is no integer of its field", &value);
}

// A missing member throws in at() and a value that is no string in get(), both as nlohmann
// exceptions; nothing is replaced by a default. The two helpers below keep the same rule.
std::string text_at(const Json& json, const char* name)
{
    return json.at(name).get<std::string>();
}

bool boolean_at(const Json& json, const char* name)
{
    return json.at(name).get<bool>();
}

// The elements are converted by the from_json functions further down, or by nlohmann's own for
// strings. One bad element fails the whole list.
template <typename Value>
std::vector<Value> list_at(const Json& json, const char* name)
{
    return json.at(name).get<std::vector<Value>>();
}

void append_number(std::string& out, double value)
{
    char digits[32];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, result.ptr);
}

// Written here rather than by nlohmann's dump, which writes a double that
// holds a whole number with a fraction ("1.0" where the line has "1") and
// others in other forms; its strings come out as these.
void append_json(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            // exchange gives the old value, so the comma is left out before the first member and
            // written before the later ones.
            if (!std::exchange(first, false))
                out += ',';
            textlib::append_json_string(out, key);
            out += ':';
            append_json(out, member);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& element : value.get_ref<const Json::array_t&>()) {
            if (!std::exchange(first, false))
                out += ',';
            append_json(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::string: textlib::append_json_string(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    // JSON has no infinities nor NaN: they are null.
    case Json::value_t::number_float:
        if (std::isfinite(value.get<double>()))
            append_number(out, value.get<double>());
        else
            out += "null";
        break;
    // to_json makes neither of the last two.
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
    }
}

// The line's form, as a table (the schema's probe_line): what each value
// may be, and for an object its members in the order they are written. It
// bounds the nesting too: a value deeper than its form allows is of no type
// there.
enum Accepts : unsigned
{
    // These are bits because a shape may accept several kinds and a value may be of several. The
    // number 5 is kInteger, kNonNegative and kNumber, 4 + 8 + 16 = 28; a shape that accepts
    // kNonNegative (8) shares a bit with it and takes it. The number -5 is 4 + 16 = 20, shares
    // none with 8 and is refused.
    kNull = 1u << 0,
    kBoolean = 1u << 1,
    kInteger = 1u << 2,
    kNonNegative = 1u << 3,  // an integer of at least 0
    kNumber = 1u << 4,
    kText = 1u << 5,         // any string
    kUid = 1u << 6,          // a string of 32 uppercase hexadecimal digits
    kInfinite = 1u << 7,     // the string "infinite"
    kBusType = 1u << 8,      // the string "main" or "aux"
    kObject = 1u << 9,
    kArray = 1u << 10,
};

// What of a value is passed on to the visitor.
enum class Field
{
    // Checked against the table, but not passed on.
    none,
    path,           // the line's path
    factory,        // null or not
    uid,            // of a class
    category,
    name,
    vendor,
    subcategories,  // the strings of a class's list
    audio_error,
};

// Declared ahead because a Member points to a Shape and a Shape to its Members.
struct Shape;

// One row of an object's form. Only name and shape must be given: a row is then required, excludes
// nothing and is not passed on.
struct Member
{
    std::string_view name;
    const Shape* shape;
    bool required = true;
    // "audio" and "audio_error" both have bit 1, so a class may have either or neither, but not
    // both.
    unsigned excludes = 0;  // members of an object with the same bit do not come together
    Field field = Field::none;
};

// Shapes refer to each other by address, so those in the table are named constants of static
// storage, the inner ones defined before the outer ones. LineReader also knows a class by the
// address of kClass, which a copy of that shape would not have.
struct Shape
{
    unsigned accepts;
    const Member* members = nullptr;  // an object's, in order
    std::size_t member_count = 0;
    const Shape* items = nullptr;  // an array's
    // Without a bound of its own a list may have as many elements as the line holds.
    std::size_t max_items = std::numeric_limits<std::size_t>::max();
};

// `also` adds kinds that may stand in place of the object, as kNull does for the factory and the
// editor's size. The member count comes from the array, so a new row needs no other change here.
template <std::size_t N>
constexpr Shape object_of(const Member (&members)[N], unsigned also = 0)
{
    return Shape{kObject | also, members, N};
}

// Keeps the address of `items`: pass a named constant, since a temporary would be gone after the
// call.
constexpr Shape list_of(const Shape& items, std::size_t max_items = std::numeric_limits<std::size_t>::max())
{
    return Shape{kArray, nullptr, 0, &items, max_items};
}

constexpr Shape kTextShape{kText}, kUidShape{kUid}, kBooleanShape{kBoolean}, kIntegerShape{kInteger};
constexpr Shape kCountShape{kNonNegative}, kTailShape{kNonNegative | kInfinite}, kScaleShape{kNumber | kNull};
constexpr Shape kArrangementShape{kText | kNull}, kBusTypeShape{kBusType};
constexpr Shape kTextList = list_of(kTextShape), kUidList = list_of(kUidShape);
constexpr Shape kTextOrNullShape{kText | kNull}, kDefaultShape{kNumber | kNull};

// The arrangement is not required because all four bus lists share this shape, while to_json
// writes that member for audio buses alone.
constexpr Member kBusMembers[] = {{"name", &kTextShape},
                                  {"type", &kBusTypeShape},
                                  {"channels", &kIntegerShape},
                                  {"default_active", &kBooleanShape},
                                  {"control_voltage", &kBooleanShape},
                                  {"arrangement", &kArrangementShape, false}};
constexpr Shape kBus = object_of(kBusMembers);
// The 257th bus of one list fails the line.
constexpr Shape kBusList = list_of(kBus, 256);
constexpr Member kBusesMembers[] = {{"audio_inputs", &kBusList},
                                    {"audio_outputs", &kBusList},
                                    {"event_inputs", &kBusList},
                                    {"event_outputs", &kBusList}};
constexpr Shape kBuses = object_of(kBusesMembers);
constexpr Member kEditorSizeMembers[] = {{"width", &kIntegerShape}, {"height", &kIntegerShape}};
// Null stands for a size that is not known.
constexpr Shape kEditorSize = object_of(kEditorSizeMembers, kNull);
// An element may be null: that program's name could not be had, but its place in the list is kept.
constexpr Shape kProgramNameList = list_of(kTextOrNullShape, kMaxProgramNames);
constexpr Member kProgramListMembers[] = {
    {"id", &kIntegerShape}, {"name", &kTextShape}, {"programs", &kProgramNameList}};
constexpr Shape kProgramList = object_of(kProgramListMembers);
constexpr Shape kProgramListList = list_of(kProgramList, kMaxProgramLists);
// The rows must stay in the order in which to_json for Parameter sets the members, as LineReader
// refuses any other. A member added there needs its row at the same place here, and the same holds
// for the other tables.
constexpr Member kParameterMembers[] = {{"id", &kCountShape},
                                        {"title", &kTextShape},
                                        {"short_title", &kTextShape},
                                        {"units", &kTextShape},
                                        {"step_count", &kIntegerShape},
                                        {"default", &kDefaultShape},
                                        {"unit_id", &kIntegerShape},
                                        {"can_automate", &kBooleanShape},
                                        {"read_only", &kBooleanShape},
                                        {"wrap_around", &kBooleanShape},
                                        {"list", &kBooleanShape},
                                        {"hidden", &kBooleanShape},
                                        {"program_change", &kBooleanShape},
                                        {"bypass", &kBooleanShape}};
constexpr Shape kParameter = object_of(kParameterMembers);
constexpr Shape kParameterList = list_of(kParameter, kMaxParameterList);
// The parameter list comes last and may be missing, as to_json writes it only where the
// description has one.
constexpr Member kAudioMembers[] = {{"buses", &kBuses},
                                    {"parameters", &kIntegerShape},
                                    {"bypass_parameter", &kBooleanShape},
                                    {"program_change_parameter", &kBooleanShape},
                                    {"automatable_parameters", &kCountShape},
                                    {"read_only_parameters", &kCountShape},
                                    {"hidden_parameters", &kCountShape},
                                    {"latency_samples", &kCountShape},
                                    {"tail_samples", &kTailShape},
                                    {"process_64bit", &kBooleanShape},
                                    {"editor", &kBooleanShape},
                                    {"editor_embeddable", &kBooleanShape},
                                    {"editor_resizable", &kBooleanShape},
                                    {"editor_size", &kEditorSize},
                                    {"units", &kIntegerShape},
                                    {"program_lists", &kIntegerShape},
                                    {"program_list_names", &kProgramListList},
                                    {"note_expression", &kBooleanShape},
                                    {"keyswitch", &kBooleanShape},
                                    {"midi_mapping", &kBooleanShape},
                                    {"parameter_list", &kParameterList, false}};
constexpr Shape kAudio = object_of(kAudioMembers);
constexpr Member kSnapshotMembers[] = {{"scale_factor", &kScaleShape}, {"path", &kTextShape}};
constexpr Shape kSnapshot = object_of(kSnapshotMembers);
constexpr Shape kSnapshotList = list_of(kSnapshot);
// The rows that name a Field are those whose strings reach the visitor; the others are checked and
// dropped. `true, 0` repeats the defaults so that the Field can be given behind them.
constexpr Member kClassMembers[] = {{"uid", &kUidShape, true, 0, Field::uid},
                                    {"category", &kTextShape, true, 0, Field::category},
                                    {"name", &kTextShape, true, 0, Field::name},
                                    {"vendor", &kTextShape, true, 0, Field::vendor},
                                    {"version", &kTextShape},
                                    {"sdk_version", &kTextShape},
                                    {"subcategories", &kTextList, true, 0, Field::subcategories},
                                    {"class_flags", &kCountShape},
                                    {"cardinality", &kIntegerShape},
                                    {"snapshots", &kSnapshotList},
                                    {"audio", &kAudio, false, 1},
                                    {"audio_error", &kTextShape, false, 1, Field::audio_error}};
constexpr Shape kClass = object_of(kClassMembers);
constexpr Shape kClassList = list_of(kClass, 10000);
constexpr Member kFlagsMembers[] = {{"unicode", &kBooleanShape},
                                    {"classes_discardable", &kBooleanShape},
                                    {"component_non_discardable", &kBooleanShape}};
constexpr Shape kFlags = object_of(kFlagsMembers);
constexpr Member kFactoryMembers[] = {
    {"vendor", &kTextShape}, {"url", &kTextShape}, {"email", &kTextShape}, {"flags", &kFlags}};
// The member must be there even for a module without a factory, with null as its value.
constexpr Shape kFactory = object_of(kFactoryMembers, kNull);
constexpr Member kCompatibilityMembers[] = {{"new", &kUidShape}, {"old", &kUidList}};
constexpr Shape kCompatibility = object_of(kCompatibilityMembers);
constexpr Shape kCompatibilityList = list_of(kCompatibility);
// The factory may be null but not missing, while both compatibility members may be missing and
// exclude each other through bit 1.
constexpr Member kLineMembers[] = {{"path", &kTextShape, true, 0, Field::path},
                                   {"factory", &kFactory, true, 0, Field::factory},
                                   {"classes", &kClassList},
                                   {"compatibility", &kCompatibilityList, false, 1},
                                   {"compatibility_error", &kTextShape, false, 1}};
constexpr Shape kLine = object_of(kLineMembers);

// Lowercase digits, braces and dashes are refused, so that one uid has one spelling.
bool is_uid(std::string_view text) noexcept
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// For a shape that accepts no strings none of the four bits is set, so every text is refused
// there, even an empty one.
bool string_fits(unsigned accepts, std::string_view text) noexcept
{
    return (accepts & kText) || ((accepts & kUid) && is_uid(text)) || ((accepts & kInfinite) && text == "infinite")
           || ((accepts & kBusType) && (text == "main" || text == "aux"));
}

// Checks a line against the table while nlohmann's parser checks the
// grammar, and passes on to the visitor what it asks for. Throws LineError
// at the first value that does not fit.
class LineReader final : public nlohmann::json_sax<nlohmann::json>
{
public:
    // Holds a reference, so the visitor must outlive the reader.
    explicit LineReader(LineVisitor& visitor) : visitor_(visitor) {}

    bool null() override { return scalar(kNull); }
    bool boolean(bool) override { return scalar(kBoolean); }
    // The parser brings numbers with a minus sign here, and "-0" among them has the value 0, which
    // counts as non-negative.
    bool number_integer(number_integer_t value) override
    {
        return scalar(value < 0 ? kInteger | kNumber : kInteger | kNonNegative | kNumber);
    }
    bool number_unsigned(number_unsigned_t) override { return scalar(kInteger | kNonNegative | kNumber); }
    // Of the kind kNumber alone, so "1.0" is refused where an integer is due. So is an integer too
    // large for 64 bits, since the parser hands it on as a floating-point number.
    bool number_float(number_float_t, const string_t&) override { return scalar(kNumber); }
    // JSON text has no binary values; the base class demands the function. No return is needed, as
    // fail() does not come back.
    bool binary(binary_t&) override { fail("a binary value"); }
    // Does not go through scalar() because the text itself decides whether it fits: a uid and
    // "infinite" are both strings.
    bool string(string_t& value) override
    {
        const Expected expected = next_value();
        if (!string_fits(expected.shape->accepts, value))
            fail_here("not of its type");
        keep(expected.field, value);
        return true;
    }
    // The size is ignored: JSON text does not tell the parser beforehand how many elements follow.
    bool start_object(std::size_t) override { return open(kObject); }
    bool start_array(std::size_t) override { return open(kArray); }
    // Looks for the name from top.next on, never before it. In the factory, after "vendor" next is
    // 1: a second "vendor" is not found and counts as unknown, and "email" is found at 2, but the
    // required "url" at 1 was skipped, so the line fails. A skipped member that is not required is
    // let pass, and cannot come later.
    bool key(string_t& name) override
    {
        Frame& top = frames_.back();
        const Member* members = top.shape->members;
        std::size_t at = top.next;
        while (at < top.shape->member_count && members[at].name != name)
            ++at;
        if (at == top.shape->member_count)
            fail("member '" + textlib::to_utf8_lossy(name) + "' unknown, or out of its order");
        for (std::size_t skipped = top.next; skipped < at; ++skipped) {
            if (members[skipped].required)
                fail("member '" + std::string(members[skipped].name) + "' missing");
        }
        // After "audio" the bits hold 1, so "audio_error", which has the same bit, is refused
        // here.
        if (members[at].excludes & top.excluded)
            fail("member '" + std::string(members[at].name) + "' with one that excludes it");
        top.excluded |= members[at].excludes;
        // Tells next_value() which shape the value after this key must have.
        top.current = &members[at];
        top.next = at + 1;
        return true;
    }
    bool end_object() override
    {
        // key() has checked the gaps between the members that came, so what remains are those
        // after the last one. An empty object starts at 0 and fails at its first required member.
        const Frame& top = frames_.back();
        for (std::size_t at = top.next; at < top.shape->member_count; ++at) {
            if (top.shape->members[at].required)
                fail("member '" + std::string(top.shape->members[at].name) + "' missing");
        }
        // Comes after the check above, so the visitor hears of a class's end only once its
        // required members have been there.
        if (top.shape == &kClass)
            visitor_.class_ends();
        frames_.pop_back();
        return true;
    }
    bool end_array() override
    {
        // An empty list is accepted everywhere: the table has upper bounds but no lower ones.
        frames_.pop_back();
        return true;
    }
    // Throws instead of returning false, so that bad grammar reaches the caller as the same
    // LineError as a misfit value. The parser's own message and position are dropped.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        fail("not JSON");
    }

private:
    // One object or array that is open. frames_ holds them from the line's object inwards, and its
    // last one is where the next key or value belongs.
    struct Frame
    {
        const Shape* shape;
        // A view of a literal in the table, not of the parser's buffer, so it stays valid while
        // the frame does.
        std::string_view name;  // of the member that holds it
        // Elements of a list inherit it, which is how the strings in "subcategories" are known to
        // the visitor.
        Field field;            // of that member
        bool object;
        std::size_t next = 0;  // an object's: the first member that may come next
        // Null until the first key; the parser calls key() before a member's value, so
        // next_value() finds it set.
        const Member* current = nullptr;
        // The `excludes` bits of all members seen so far in this object.
        unsigned excluded = 0;
        std::size_t items = 0;  // an array's
    };

    struct Expected
    {
        const Shape* shape;
        Field field;
    };

    // The shape and field that the value now coming must have.
    Expected next_value()
    {
        // Call once for a value and no more, since it counts the elements of a list. With no frame
        // open the value is the line itself, which must be an object.
        if (frames_.empty())
            return {&kLine, Field::none};
        Frame& top = frames_.back();
        if (top.object)
            return {top.current->shape, top.current->field};
        // Compared before counting: with a bound of 256, elements 1 to 256 find 0 to 255 here and
        // pass, and the next one finds 256 and fails.
        if (top.items == top.shape->max_items)
            fail("'" + std::string(top.name) + "' has more than " + std::to_string(top.shape->max_items)
                 + " elements");
        ++top.items;
        return {top.shape->items, top.field};
    }

    // `kinds` are all the kinds that the value is of; one of them among those accepted is enough.
    bool scalar(unsigned kinds)
    {
        const Expected expected = next_value();
        if (!(expected.shape->accepts & kinds))
            fail_here("not of its type");
        // kFactory accepts an object or null, and objects go to open(), so a scalar that gets here
        // is null: the module has no factory.
        if (expected.field == Field::factory)
            visitor_.factory(false);
        return true;
    }

    bool open(unsigned kind)
    {
        // Before the new frame is pushed, as the value and its name belong to the object or list
        // around it. Nothing is pushed for a value that does not fit, so the nesting cannot go
        // deeper than the table does.
        const Expected expected = next_value();
        if (!(expected.shape->accepts & kind))
            fail_here("not of its type");
        frames_.push_back(Frame{expected.shape, holder_name(std::string_view()), expected.field, kind == kObject});
        if (expected.field == Field::factory)
            visitor_.factory(true);
        // Told after the push; end_object() tells of the matching end.
        if (expected.shape == &kClass)
            visitor_.class_begins();
        return true;
    }

    // Gets strings that string_fits() has accepted. A list's strings arrive one by one, so
    // "subcategories" with three entries gives three calls with Text::subcategory.
    void keep(Field field, std::string& value)
    {
        using Text = LineVisitor::Text;
        switch (field) {
        case Field::path: visitor_.text(Text::path, value); break;
        case Field::uid: visitor_.text(Text::uid, value); break;
        case Field::category: visitor_.text(Text::category, value); break;
        case Field::name: visitor_.text(Text::name, value); break;
        case Field::vendor: visitor_.text(Text::vendor, value); break;
        case Field::subcategories: visitor_.text(Text::subcategory, value); break;
        case Field::audio_error: visitor_.text(Text::audio_error, value); break;
        // kFactory takes no strings, so its field does not come here; it is listed to cover the
        // whole enum.
        case Field::none:
        case Field::factory: break;
        }
    }

    // The name of the member whose value comes now, or of the list that it
    // is an element of; `outside` for the line itself.
    std::string_view holder_name(std::string_view outside) const noexcept
    {
        // Needs no search up the stack: a list's frame has already taken over the name of the
        // member that holds it.
        if (frames_.empty())
            return outside;
        return frames_.back().object ? frames_.back().current->name : frames_.back().name;
    }

    // Gives messages such as "'uid' not of its type"; a wrong element of a list is reported under
    // the list's name, and a line that is no object as 'the line'.
    [[noreturn]] void fail_here(std::string_view what) const
    {
        fail("'" + std::string(holder_name("the line")) + "' " + std::string(what));
    }

    [[noreturn]] static void fail(const std::string& what) { throw LineError(what); }

    LineVisitor& visitor_;
    std::vector<Frame> frames_;
};

}  // namespace

// nlohmann finds this and the functions below by argument-dependent lookup, so they must stay in
// the namespace of the types that they convert. An assignment such as json["flags"] =
// factory.flags ends up here.
void to_json(Json& json, const FactoryFlags& flags)
{
    json["unicode"] = flags.unicode;
    json["classes_discardable"] = flags.classes_discardable;
    json["component_non_discardable"] = flags.component_non_discardable;
}

// Unlike LineReader, the from_json functions ignore members that they do not know and the order of
// those that they do. A missing required member throws in at().
void from_json(const Json& json, FactoryFlags& flags)
{
    flags.unicode = boolean_at(json, "unicode");
    flags.classes_discardable = boolean_at(json, "classes_discardable");
    flags.component_non_discardable = boolean_at(json, "component_non_discardable");
}

void to_json(Json& json, const FactoryDescription& factory)
{
    json["vendor"] = factory.vendor;
    json["url"] = factory.url;
    json["email"] = factory.email;
    json["flags"] = factory.flags;
}

void from_json(const Json& json, FactoryDescription& factory)
{
    factory.vendor = text_at(json, "vendor");
    factory.url = text_at(json, "url");
    factory.email = text_at(json, "email");
    factory.flags = json.at("flags").get<FactoryFlags>();
}

void to_json(Json& json, const Snapshot& snapshot)
{
    // Made null here already, so that the tree itself holds what the table allows and not a number
    // that JSON cannot write.
    json["scale_factor"] = std::isfinite(snapshot.scale_factor) ? Json(snapshot.scale_factor) : Json();
    json["path"] = snapshot.path;
}

void from_json(const Json& json, Snapshot& snapshot)
{
    const Json& scale_factor = json.at("scale_factor");
    // Null comes back as NaN whatever it was before, so an infinity does not survive the round
    // trip, and comparing the result with == finds it unequal even to itself.
    snapshot.scale_factor =
        scale_factor.is_null() ? std::numeric_limits<double>::quiet_NaN() : scale_factor.get<double>();
    snapshot.path = text_at(json, "path");
}

void to_json(Json& json, const Bus& bus)
{
    json["name"] = bus.name;
    json["type"] = bus.main ? "main" : "aux";
    json["channels"] = bus.channels;
    json["default_active"] = bus.default_active;
    json["control_voltage"] = bus.control_voltage;
}

void from_json(const Json& json, Bus& bus)
{
    bus.name = text_at(json, "name");
    const std::string type = text_at(json, "type");
    // Without this check any other text would be read as an aux bus.
    if (type != "main" && type != "aux")
        throw Json::out_of_range::create(406, "'type' is neither main nor aux", &json);
    bus.main = type == "main";
    bus.channels = integer_at<std::int32_t>(json, "channels");
    bus.default_active = boolean_at(json, "default_active");
    bus.control_voltage = boolean_at(json, "control_voltage");
}

void to_json(Json& json, const AudioBus& bus)
{
    // The cast picks the overload for Bus; without it this function would call itself without end.
    // It writes the common members first, which puts the arrangement last, as in kBusMembers.
    to_json(json, static_cast<const Bus&>(bus));
    json["arrangement"] = bus.arrangement ? Json(*bus.arrangement) : Json();
}

void from_json(const Json& json, AudioBus& bus)
{
    from_json(json, static_cast<Bus&>(bus));
    // Missing and null mean the same to the reader: the arrangement is left as it was, which is
    // none in a new bus.
    if (const auto arrangement = json.find("arrangement"); arrangement != json.end() && !arrangement->is_null())
        bus.arrangement = arrangement->get<std::string>();
}

void to_json(Json& json, const Buses& buses)
{
    // An empty vector becomes [], not null, so the four members are there even for a class without
    // buses.
    json["audio_inputs"] = buses.audio_inputs;
    json["audio_outputs"] = buses.audio_outputs;
    json["event_inputs"] = buses.event_inputs;
    json["event_outputs"] = buses.event_outputs;
}

void from_json(const Json& json, Buses& buses)
{
    buses.audio_inputs = list_at<AudioBus>(json, "audio_inputs");
    buses.audio_outputs = list_at<AudioBus>(json, "audio_outputs");
    buses.event_inputs = list_at<Bus>(json, "event_inputs");
    buses.event_outputs = list_at<Bus>(json, "event_outputs");
}

void to_json(Json& json, const EditorSize& size)
{
    json["width"] = size.width;
    json["height"] = size.height;
}

void from_json(const Json& json, EditorSize& size)
{
    size.width = integer_at<std::int32_t>(json, "width");
    size.height = integer_at<std::int32_t>(json, "height");
}

void to_json(Json& json, const ProgramList& list)
{
    json["id"] = list.id;
    json["name"] = list.name;
    // Made an array before anything is added, since a list without programs would otherwise stay
    // null, which kProgramNameList refuses. The reference is good as long as no other member is
    // added to `json`.
    Json& programs = json["programs"] = Json::array();
    for (const std::optional<std::string>& name : list.programs)
        programs.push_back(name ? Json(*name) : Json());
}

void from_json(const Json& json, ProgramList& list)
{
    list.id = integer_at<std::int32_t>(json, "id");
    list.name = text_at(json, "name");
    list.programs.clear();
    // A null name still takes its place, so that the index of a program stays the same on both
    // sides.
    for (const Json& name : json.at("programs"))
        list.programs.push_back(name.is_null() ? std::nullopt : std::optional<std::string>(name.get<std::string>()));
}

void to_json(Json& json, const Parameter& parameter)
{
    json["id"] = parameter.id;
    json["title"] = parameter.title;
    json["short_title"] = parameter.short_title;
    json["units"] = parameter.units;
    json["step_count"] = parameter.step_count;
    json["default"] = std::isfinite(parameter.default_value) ? Json(parameter.default_value) : Json();
    json["unit_id"] = parameter.unit_id;
    json["can_automate"] = parameter.can_automate;
    json["read_only"] = parameter.read_only;
    json["wrap_around"] = parameter.wrap_around;
    json["list"] = parameter.list;
    json["hidden"] = parameter.hidden;
    json["program_change"] = parameter.program_change;
    json["bypass"] = parameter.bypass;
}

void from_json(const Json& json, Parameter& parameter)
{
    parameter.id = integer_at<std::uint32_t>(json, "id");
    parameter.title = text_at(json, "title");
    parameter.short_title = text_at(json, "short_title");
    parameter.units = text_at(json, "units");
    parameter.step_count = integer_at<std::int32_t>(json, "step_count");
    // As with the scale factor, null is read as NaN, while a missing member throws.
    const Json& default_value = json.at("default");
    parameter.default_value =
        default_value.is_null() ? std::numeric_limits<double>::quiet_NaN() : default_value.get<double>();
    parameter.unit_id = integer_at<std::int32_t>(json, "unit_id");
    parameter.can_automate = boolean_at(json, "can_automate");
    parameter.read_only = boolean_at(json, "read_only");
    parameter.wrap_around = boolean_at(json, "wrap_around");
    parameter.list = boolean_at(json, "list");
    parameter.hidden = boolean_at(json, "hidden");
    parameter.program_change = boolean_at(json, "program_change");
    parameter.bypass = boolean_at(json, "bypass");
}

void to_json(Json& json, const AudioDescription& audio)
{
    json["buses"] = audio.buses;
    json["parameters"] = audio.parameters;
    json["bypass_parameter"] = audio.bypass_parameter;
    json["program_change_parameter"] = audio.program_change_parameter;
    json["automatable_parameters"] = audio.automatable_parameters;
    json["read_only_parameters"] = audio.read_only_parameters;
    json["hidden_parameters"] = audio.hidden_parameters;
    json["latency_samples"] = audio.latency_samples;
    // The largest 32-bit value, 4294967295, is written as "infinite"; 48000 stays a number.
    json["tail_samples"] = audio.tail_samples == kInfiniteTail ? Json("infinite") : Json(audio.tail_samples);
    json["process_64bit"] = audio.process_64bit;
    json["editor"] = audio.editor;
    json["editor_embeddable"] = audio.editor_embeddable;
    json["editor_resizable"] = audio.editor_resizable;
    json["editor_size"] = audio.editor_size ? Json(*audio.editor_size) : Json();
    json["units"] = audio.units;
    json["program_lists"] = audio.program_lists;
    json["program_list_names"] = audio.program_list_names;
    json["note_expression"] = audio.note_expression;
    json["keyswitch"] = audio.keyswitch;
    json["midi_mapping"] = audio.midi_mapping;
    // No list and an empty list differ: the first leaves the member out, the second writes [].
    if (audio.parameter_list)
        json["parameter_list"] = *audio.parameter_list;
}

void from_json(const Json& json, AudioDescription& audio)
{
    audio.buses = json.at("buses").get<Buses>();
    audio.parameters = integer_at<std::int32_t>(json, "parameters");
    audio.bypass_parameter = boolean_at(json, "bypass_parameter");
    audio.program_change_parameter = boolean_at(json, "program_change_parameter");
    audio.automatable_parameters = integer_at<std::int32_t>(json, "automatable_parameters");
    audio.read_only_parameters = integer_at<std::int32_t>(json, "read_only_parameters");
    audio.hidden_parameters = integer_at<std::int32_t>(json, "hidden_parameters");
    audio.latency_samples = integer_at<std::uint32_t>(json, "latency_samples");
    const Json& tail = json.at("tail_samples");
    // Another string goes on to integer_at, which throws since it is no number. The number
    // 4294967295 is accepted too, and equals kInfiniteTail.
    if (tail.is_string() && tail.get_ref<const std::string&>() == "infinite")
        audio.tail_samples = kInfiniteTail;
    else
        audio.tail_samples = integer_at<std::uint32_t>(json, "tail_samples");
    audio.process_64bit = boolean_at(json, "process_64bit");
    audio.editor = boolean_at(json, "editor");
    audio.editor_embeddable = boolean_at(json, "editor_embeddable");
    audio.editor_resizable = boolean_at(json, "editor_resizable");
    // Null leaves the size unset; the member itself must be there.
    if (const Json& size = json.at("editor_size"); !size.is_null())
        audio.editor_size = size.get<EditorSize>();
    audio.units = integer_at<std::int32_t>(json, "units");
    audio.program_lists = integer_at<std::int32_t>(json, "program_lists");
    audio.program_list_names = list_at<ProgramList>(json, "program_list_names");
    audio.note_expression = boolean_at(json, "note_expression");
    audio.keyswitch = boolean_at(json, "keyswitch");
    audio.midi_mapping = boolean_at(json, "midi_mapping");
    if (json.contains("parameter_list"))
        audio.parameter_list = list_at<Parameter>(json, "parameter_list");
}

void to_json(Json& json, const ClassDescription& described)
{
    json["uid"] = described.uid;
    json["category"] = described.category;
    json["name"] = described.name;
    json["vendor"] = described.vendor;
    json["version"] = described.version;
    json["sdk_version"] = described.sdk_version;
    json["subcategories"] = described.subcategories;
    json["class_flags"] = described.class_flags;
    json["cardinality"] = described.cardinality;
    json["snapshots"] = described.snapshots;
    // The description wins where both are set, as the table lets only one of the two members come.
    // With neither set, the class was not instantiated and both are left out.
    if (described.audio)
        json["audio"] = *described.audio;
    else if (described.audio_error)
        json["audio_error"] = *described.audio_error;
}

void from_json(const Json& json, ClassDescription& described)
{
    described.uid = text_at(json, "uid");
    described.category = text_at(json, "category");
    described.name = text_at(json, "name");
    described.vendor = text_at(json, "vendor");
    described.version = text_at(json, "version");
    described.sdk_version = text_at(json, "sdk_version");
    described.subcategories = list_at<std::string>(json, "subcategories");
    described.class_flags = integer_at<std::uint32_t>(json, "class_flags");
    described.cardinality = integer_at<std::int32_t>(json, "cardinality");
    described.snapshots = list_at<Snapshot>(json, "snapshots");
    // These two are asked for with contains() because at() would throw for the many classes that
    // have neither.
    if (json.contains("audio"))
        described.audio = json.at("audio").get<AudioDescription>();
    if (json.contains("audio_error"))
        described.audio_error = text_at(json, "audio_error");
}

void to_json(Json& json, const Compatibility& entry)
{
    json["new"] = entry.new_uid;
    json["old"] = entry.old_uids;
}

void from_json(const Json& json, Compatibility& entry)
{
    entry.new_uid = text_at(json, "new");
    entry.old_uids = list_at<std::string>(json, "old");
}

void to_json(Json& json, const ModuleDescription& description)
{
    json["path"] = description.path;
    // Written as null instead of being left out, since kLineMembers requires the member.
    json["factory"] = description.factory ? Json(*description.factory) : Json();
    json["classes"] = description.classes;
    // The same rule as for a class's audio: one of the two or neither, the declarations before the
    // error.
    if (description.compatibility)
        json["compatibility"] = *description.compatibility;
    else if (description.compatibility_error)
        json["compatibility_error"] = *description.compatibility_error;
}

void from_json(const Json& json, ModuleDescription& description)
{
    description.path = text_at(json, "path");
    // at() throws for a line without the member, so a missing factory is not mistaken for a module
    // that could not be loaded.
    if (const Json& factory = json.at("factory"); !factory.is_null())
        description.factory = factory.get<FactoryDescription>();
    description.classes = list_at<ClassDescription>(json, "classes");
    if (json.contains("compatibility"))
        description.compatibility = list_at<Compatibility>(json, "compatibility");
    if (json.contains("compatibility_error"))
        description.compatibility_error = text_at(json, "compatibility_error");
}

// Puts no spaces or line breaks between the values.
std::string json_text(const Json& json)
{
    std::string text;
    append_json(text, json);
    return text;
}

// Builds the whole tree through to_json, then writes it. The newline that ends a line is left to
// the caller.
std::string line_text(const ModuleDescription& description)
{
    return json_text(Json(description));
}

// Builds no tree: the visitor is called while the line is being read. When LineError is thrown it
// may already have been given part of the line, so a caller must drop what it collected. Text
// after the line's object counts as bad grammar.
void check_line(std::string_view line, LineVisitor& visitor)
{
    LineReader reader(visitor);
    // Every callback that refuses throws; false comes from nothing else.
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader))
        throw LineError("not JSON");
}

}  // namespace description
