/*
 * Checks the property system on a small Widget class: records list properties, paths find them,
 * and each property reads or writes a field of an owner passed as a plain Object. StaticType ties
 * these together by building the property objects and handing them to the record, and the tests
 * then reach them by path. Values travel in a tagged PropertyValue, and object references go
 * through a separate pair of calls. Many expectations concern refusals, which must return false
 * and leave the widget as it was.
 */
#include "engine/core/Property.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace HalvoViewer::Engine::Core;
using HalvoViewer::Testing::LogCapture;

namespace
{

class Gadget : public Object
{
    HALVO_TYPE()

public:
    using Object::Object;
};

// Narrower than the declared type of the "Gadget" property. It may be stored there, but a caller
// may not ask the property for it by this record.
class FancyGadget : public Gadget
{
    HALVO_TYPE()

public:
    using Gadget::Gadget;
};

// Shares only Object with the other classes, so it serves as an owner or value that must be
// refused.
class Stranger : public Object
{
    HALVO_TYPE()

public:
    using Object::Object;
};

HALVO_DEFINE_TYPE(Gadget, "Gadget", Object)
HALVO_DEFINE_TYPE(FancyGadget, "FancyGadget", Gadget)
HALVO_DEFINE_TYPE(Stranger, "Stranger", Object)

class Widget : public Object
{
    HALVO_TYPE()

public:
    using Object::Object;

    float f = 1.5f;
    Quaternion q;
    Vector3 v{1, 2, 3};
    std::vector<float> weights;
    // Runs parallel to weights: the position of a name here is the index of its weight. The lookup
    // does not compare the lengths of the two, so whoever fills them must keep them in step.
    std::vector<std::string> weightNames;
    std::shared_ptr<Gadget> gadget;
};

// Adds one property of its own after the inherited ones.
class BigWidget : public Widget
{
    HALVO_TYPE()

public:
    using Widget::Widget;
    float extra = 0.0f;
};

// Returns a writable pointer to the field, so the same function can serve as both the read and the
// write accessor of its property.
float* WidgetF(Widget* w)
{
    return &w->f;
}
Quaternion* WidgetQ(Widget* w)
{
    return &w->q;
}
Vector3* WidgetV(Widget* w)
{
    return &w->v;
}

// Written out by hand because the record needs a property list. The function-local statics are
// built on the first call and then live until the program ends, so the record and property
// addresses stay the same; records and properties are compared by address, so this matters.
const TypeRecord* Widget::StaticType()
{
    static const PropertyT<Widget, float> f("F", &WidgetF, &WidgetF);
    static const PropertyT<Widget, Quaternion> q("Q", &WidgetQ, &WidgetQ);
    static const Vector3PropertyT<Widget, float> v("V", &WidgetV, &WidgetV);
    // The accessors give, in order, the element count, a pointer for reading, a pointer for
    // writing and the index for a name. The element lambdas do no range check, so the index has to
    // be checked against the count before they are called.
    static const ArrayPropertyT<Widget, float> weights(
        "Weights", [](Widget* w) -> uint64_t { return w->weights.size(); },
        [](Widget* w, uint64_t i) -> const float* { return &w->weights[i]; },
        [](Widget* w, uint64_t i) -> float* { return &w->weights[i]; },
        [](Widget* w, std::string_view name) -> int64_t
        {
            for (size_t i = 0; i < w->weightNames.size(); ++i)
            {
                if (w->weightNames[i] == name)
                    return static_cast<int64_t>(i);
            }
            // No index can be negative, so -1 is free to mean that the name was not found.
            return -1;
        });
    // Views the same weights but passes null for the name lookup, to cover arrays whose elements
    // can be reached only by index.
    static const ArrayPropertyT<Widget, float> unnamed(
        "Unnamed", [](Widget* w) -> uint64_t { return w->weights.size(); },
        [](Widget* w, uint64_t i) -> const float* { return &w->weights[i]; },
        [](Widget* w, uint64_t i) -> float* { return &w->weights[i]; }, nullptr);
    // Reading hands out a plain pointer without ownership, while writing takes a shared pointer,
    // so the widget shares ownership of what is stored.
    static const ObjectPropertyT<Widget, Gadget> gadget(
        "Gadget", [](Widget* w) { return w->gadget.get(); },
        [](Widget* w, std::shared_ptr<Gadget> g) { w->gadget = std::move(g); });
    // The order here is the order in which GetPropertyAt returns them, and the list test relies on
    // it.
    static const Property* const properties[] = {&f, &q, &v, &weights, &unnamed, &gadget};
    static const TypeRecord record("Widget", Object::StaticType(), properties, std::size(properties));
    return &record;
}

const TypeRecord* BigWidget::StaticType()
{
    static const PropertyT<BigWidget, float> extra(
        "Extra", [](BigWidget* w) { return &w->extra; }, [](BigWidget* w) { return &w->extra; });
    // Holds only the property this class adds. The other six are reached through the parent
    // record, so listing them here again would make them appear twice.
    static const Property* const properties[] = {&extra};
    static const TypeRecord record("BigWidget", Widget::StaticType(), properties, 1);
    return &record;
}

// Searches from Widget's record, so "Extra" of BigWidget cannot be found this way.
const Property* Find(std::string_view path)
{
    return Widget::StaticType()->FindProperty(path);
}

} // namespace

TEST(PropertyListTest, AncestorsComeFirstAndTheEndIsNull)
{
    const TypeRecord* record = BigWidget::StaticType();
    // Six from Widget and one from BigWidget. The test stops on a mismatch, since the loop below
    // uses each returned pointer without checking it.
    ASSERT_EQ(record->GetPropertyCount(), 7u);
    const char* expected[] = {"F", "Q", "V", "Weights", "Unnamed", "Gadget", "Extra"};
    for (uint64_t i = 0; i < 7; ++i)
        EXPECT_EQ(record->GetPropertyAt(i)->GetName(), expected[i]);
    EXPECT_EQ(record->GetPropertyAt(7), nullptr);
    EXPECT_EQ(Object::StaticType()->GetPropertyCount(), 0u);
    EXPECT_EQ(Object::StaticType()->GetPropertyAt(0), nullptr);
    // Both searches must give the same address: a subclass uses its parent's property object and
    // has no copy of it.
    EXPECT_EQ(record->FindProperty("F"), Find("F"));
}

TEST(PropertyListTest, FindPropertyPaths)
{
    const Property* v = Find("V");
    ASSERT_NE(v, nullptr);
    struct Case
    {
        const char* path;
        const Property* expected;
    };
    // A path is a property name, optionally followed by a dot and one component. "V.x" gives
    // element 0 of V, while "V.w" and "V.xy" name no component of a three-part vector. "Q.x" fails
    // because a quaternion property offers no elements, as its element count of 0 below confirms.
    const Case cases[] = {
        {"V", v},
        {"V.x", v->GetElement(0)},
        {"V.y", v->GetElement(1)},
        {"V.z", v->GetElement(2)},
        {"V.w", nullptr},
        {"V.xy", nullptr},
        {"V.", nullptr},
        {"Q.x", nullptr},
        {"F", Find("F")},
        {"Nothing", nullptr},
        {"", nullptr},
        {".x", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Find(c.path), c.expected);
    }
    const Property* x = Find("V.x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetName(), "");
    EXPECT_EQ(x->GetValueType(), kValueFloat);
}

TEST(PropertySlotsTest, EachFamilyAnswersItsKind)
{
    Widget widget("w");
    widget.weights = {0.5f, 0.25f};
    struct Case
    {
        const char* path;
        uint8_t valueType;
        bool isArray;
        uint64_t arraySize;
        uint64_t elementCount;
        const TypeRecord* objectType;
        bool isValue;
    };
    // A property that is no array still reports size 1, so index 0 is its one slot. Weights
    // reports 2 because the widget was given two weights above; the size is asked of the owner and
    // not fixed in the property.
    const Case cases[] = {
        {"F", kValueFloat, false, 1, 0, nullptr, true},
        {"Q", kValueQuaternion, false, 1, 0, nullptr, true},
        {"V", kValueVector3, false, 1, 3, nullptr, true},
        {"V.y", kValueFloat, false, 1, 0, nullptr, true},
        {"Weights", kValueFloat, true, 2, 0, nullptr, true},
        {"Gadget", kValueObject, false, 1, 0, Gadget::StaticType(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const Property* p = Find(c.path);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetValueType(), c.valueType);
        EXPECT_EQ(p->IsArray(), c.isArray);
        EXPECT_EQ(p->GetArraySize(&widget), c.arraySize);
        EXPECT_EQ(p->GetElementCount(), c.elementCount);
        EXPECT_EQ(p->GetObjectType(), c.objectType);
        EXPECT_EQ(p->IsValueProperty(), c.isValue);
        EXPECT_EQ(p->IsObjectProperty(), c.valueType == kValueObject);
        // Index 3 is just past x, y and z, so even the vector has nothing there, and properties
        // without elements must give null as well.
        EXPECT_EQ(p->GetElement(3), nullptr);
    }
}

TEST(PropertyValueTest, GetOverwritesTheTagAndElementsTouchOneComponent)
{
    Widget widget("w");
    // Starts out as a float so that the change of tag to Vector3 shows that GetValue sets the type
    // itself and does not require a matching one.
    PropertyValue value(0.0f);
    ASSERT_TRUE(Find("V")->GetValue(&widget, &value));
    EXPECT_EQ(value.GetTag(), kValueVector3);
    EXPECT_EQ(value.Get<Vector3>(), (Vector3{1, 2, 3}));

    PropertyValue x(2.5f);
    // Writes through the element property: {1, 2, 3} becomes {2.5, 2, 3}, with y and z untouched.
    ASSERT_TRUE(Find("V.x")->SetValue(&widget, &x));
    EXPECT_EQ(widget.v, (Vector3{2.5f, 2, 3}));
    ASSERT_TRUE(Find("V.z")->GetValue(&widget, &value));
    EXPECT_EQ(value.GetTag(), kValueFloat);
    EXPECT_EQ(value.Get<float>(), 3.0f);

    PropertyValue rotation(Quaternion{0, 1, 0, 0});
    ASSERT_TRUE(Find("Q")->SetValue(&widget, &rotation));
    EXPECT_EQ(widget.q, (Quaternion{0, 1, 0, 0}));
}

TEST(PropertyValueTest, RefusalsChangeNothing)
{
    Widget widget("w");
    Stranger stranger("s");
    const PropertyValue aFloat(9.0f);
    const PropertyValue aQuaternion(Quaternion{1, 0, 0, 0});
    const PropertyValue aVector(Vector3{7, 7, 7});
    struct Case
    {
        const char* name;
        const char* path;
        Object* owner;
        int64_t index; // -1: the whole-value slot
        const PropertyValue* value;
    };
    // Each row breaks one condition of a write. Index 1 fails for "F" and "V" because a single
    // value has only index 0, and index 0 already fails for "Weights" because this widget has no
    // weights.
    const Case cases[] = {
        {"wrong tag on a vector", "V", &widget, -1, &aQuaternion},
        {"wrong tag on a float", "F", &widget, -1, &aVector},
        {"wrong tag on an element", "V.x", &widget, -1, &aVector},
        {"null owner", "F", nullptr, -1, &aFloat},
        {"owner of another class", "F", &stranger, -1, &aFloat},
        {"null value", "F", &widget, -1, nullptr},
        {"scalar index 1", "F", &widget, 1, &aFloat},
        {"vector index 1", "V", &widget, 1, &aVector},
        {"array index past the end", "Weights", &widget, 0, &aFloat},
        {"object property takes no value", "Gadget", &widget, -1, &aFloat},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Property* p = Find(c.path);
        const bool set = c.index < 0 ? p->SetValue(c.owner, c.value) : p->SetValue(c.owner, c.index, c.value);
        EXPECT_FALSE(set);
        PropertyValue out(Vector3{-1, -1, -1});
        // The read may succeed where the write was refused: a wrong tag blocks only writing, so
        // reading "F" from the widget works and changes the tag to float. That is why the tag is
        // checked only after a failed read.
        const bool got = c.index < 0 ? p->GetValue(c.owner, &out) : p->GetValue(c.owner, c.index, &out);
        if (!got)
        {
            EXPECT_EQ(out.GetTag(), kValueVector3); // a refused get leaves the value alone
        }
    }
    // The fields must still hold their initial values after every refused write above.
    EXPECT_EQ(widget.f, 1.5f);
    EXPECT_EQ(widget.v, (Vector3{1, 2, 3}));
    EXPECT_EQ(widget.q, Quaternion{});
    EXPECT_FALSE(Find("F")->GetValue(nullptr, static_cast<PropertyValue*>(nullptr)));
}

TEST(ArrayPropertyTest, ElementsByIndexAndName)
{
    Widget widget("w");
    widget.weights = {0.0f, 0.0f, 0.0f};
    widget.weightNames = {"smile", "blink", "frown"};
    const Property* weights = Find("Weights");
    const Property* unnamed = Find("Unnamed");
    Stranger stranger("s");

    EXPECT_EQ(weights->FindArrayIndex(&widget, "blink"), 1);
    EXPECT_EQ(weights->FindArrayIndex(&widget, "nope"), -1);
    // An owner of the wrong class gives the same answer as an unknown name, and below it has an
    // array size of 0, so its memory is never read as a Widget.
    EXPECT_EQ(weights->FindArrayIndex(&stranger, "blink"), -1);
    EXPECT_EQ(unnamed->FindArrayIndex(&widget, "blink"), -1);
    EXPECT_EQ(weights->GetArraySize(&stranger), 0u);

    const PropertyValue half(0.5f);
    // Index 2 and then the whole-value slot are written, which turns {0, 0, 0} into {0.5, 0, 0.5}.
    EXPECT_TRUE(weights->SetValue(&widget, 2, &half));
    EXPECT_TRUE(weights->SetValue(&widget, &half)); // the whole-value slot is element 0
    EXPECT_FALSE(weights->SetValue(&widget, 3, &half));
    // An explicit index of -1 is refused; it is no other way to name the whole-value slot.
    EXPECT_FALSE(weights->SetValue(&widget, -1, &half));
    EXPECT_EQ(widget.weights, (std::vector<float>{0.5f, 0.0f, 0.5f}));

    PropertyValue out;
    EXPECT_TRUE(weights->GetValue(&widget, 2, &out));
    EXPECT_EQ(out.GetTag(), kValueFloat);
    EXPECT_EQ(out.Get<float>(), 0.5f);
}

TEST(ObjectPropertyTest, AcceptsOnlyItsRecordLine)
{
    Widget widget("w");
    const Property* gadget = Find("Gadget");
    auto fancy = std::make_shared<FancyGadget>("fancy");

    // A subclass of the declared Gadget is accepted, since its record chain leads to Gadget. The
    // Stranger below is refused, and the gadget stored before stays in place.
    EXPECT_TRUE(gadget->SetObject(&widget, fancy));
    EXPECT_EQ(widget.gadget.get(), fancy.get());
    EXPECT_FALSE(gadget->SetObject(&widget, std::make_shared<Stranger>("s")));
    EXPECT_EQ(widget.gadget.get(), fancy.get());
    EXPECT_FALSE(gadget->SetObject(nullptr, fancy));

    Object* out = nullptr;
    EXPECT_TRUE(gadget->GetObject(&widget, Object::StaticType(), &out));
    EXPECT_EQ(out, fancy.get());
    EXPECT_TRUE(gadget->GetObject(&widget, Gadget::StaticType(), &out));
    // The declared type decides, not the object held: the request fails although a FancyGadget is
    // stored. Asking for Gadget or its parent Object works, because whatever the property holds
    // fits those.
    EXPECT_FALSE(gadget->GetObject(&widget, FancyGadget::StaticType(), &out)); // narrower than declared
    EXPECT_FALSE(gadget->GetObject(&widget, nullptr, &out));
    EXPECT_FALSE(gadget->GetObject(&widget, Object::StaticType(), nullptr));

    // Null is a valid value and clears the reference. Reading it back still succeeds and sets out
    // to null, so callers must check the pointer as well as the returned flag.
    EXPECT_TRUE(gadget->SetObject(&widget, nullptr));
    EXPECT_EQ(widget.gadget, nullptr);
    EXPECT_TRUE(gadget->GetObject(&widget, Object::StaticType(), &out));
    EXPECT_EQ(out, nullptr);
}

TEST(PropertyWarningTest, WrongTypeWarningsHaveTheirTexts)
{
    // Has to exist before the warnings are raised, so that it can record them.
    LogCapture log;
    Property::WarnWrongGetType();
    Property::WarnWrongSetType();
    // Compares the whole list, so a missing, additional or swapped message fails as well as a
    // changed text.
    EXPECT_EQ(log.Texts(3), (std::vector<std::string>{"Property::WarnWrongGetType(): Unknown type",
                                                      "Property::WarnWrongSetType(): Unknown type"}));
}
