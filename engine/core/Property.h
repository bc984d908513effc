/*
 * Moves values between tagged PropertyValue storage and the fields of an owner object. A caller
 * finds a Property through a TypeRecord and passes the owner to each call; the property checks the
 * owner's record, and the value's tag where it writes, before it reaches the field through an
 * accessor function. Float, vector, quaternion and float-array fields go through GetValue and
 * SetValue, while object references go through GetObject and SetObject. A vector's element
 * properties share the accessors of the whole vector. Failed checks return false and leave both
 * field and output unchanged.
 */
#pragma once

// Reflected properties: static, stateless descriptions of a field of an owner class,
// read and written through a tagged PropertyValue. Animation binds to them by path.

#include "engine/core/MathTypes.h"
#include "engine/core/Object.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace HalvoViewer::Engine::Core
{

// Value type codes; a PropertyValue's tag holds one of them.
enum ValueType : uint8_t
{
    kValueNone = 0,
    kValueFloat = 5,
    kValueVector3 = 7,
    kValueQuaternion = 9,
    // Has no ValueTypeOf specialisation, as references travel as pointers through GetObject and
    // SetObject, not in a PropertyValue.
    kValueObject = 10,
};

// A type without a specialisation still compiles but is tagged kValueNone, so a new value type
// needs both a code above and a specialisation here.
template <typename T>
inline constexpr uint8_t ValueTypeOf = kValueNone;
template <>
inline constexpr uint8_t ValueTypeOf<float> = kValueFloat;
template <>
inline constexpr uint8_t ValueTypeOf<Vector3> = kValueVector3;
template <>
inline constexpr uint8_t ValueTypeOf<Quaternion> = kValueQuaternion;

// Sixteen bytes of storage and a tag that tells what they hold.
class PropertyValue
{
public:
    PropertyValue() = default;
    explicit PropertyValue(float value) { Set(value); }
    explicit PropertyValue(const Vector3& value) { Set(value); }
    explicit PropertyValue(const Quaternion& value) { Set(value); }

    uint8_t GetTag() const { return tag_; }
    // Changes the tag alone; the bytes stay. After Set(1.0f) on a fresh value,
    // SetTag(kValueVector3) makes it pass as the vector (1, 0, 0).
    void SetTag(uint8_t tag) { tag_ = tag; }

    // Stores the value and the tag of its type.
    template <typename T>
    void Set(const T& value)
    {
        // memcpy is defined just for trivially copyable types, and the largest type with a tag,
        // Quaternion, fills the 16 bytes exactly. Bytes past a smaller type keep their old
        // content.
        static_assert(sizeof(T) <= sizeof(storage_) && std::is_trivially_copyable_v<T>);
        std::memcpy(storage_, &value, sizeof(T));
        tag_ = ValueTypeOf<T>;
    }

    // Reads the storage as a T, whatever the tag says.
    template <typename T>
    T Get() const
    {
        static_assert(sizeof(T) <= sizeof(storage_) && std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, storage_, sizeof(T));
        return value;
    }

private:
    alignas(8) std::byte storage_[16] = {};
    uint8_t tag_ = kValueNone;
};

class Property
{
public:
    explicit Property(std::string_view name);
    virtual ~Property();
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual uint8_t GetValueType() const { return kValueNone; }
    virtual bool IsArray() const { return false; }
    virtual uint64_t GetArraySize(Object* owner) const;
    virtual int64_t FindArrayIndex(Object* owner, std::string_view elementName) const;
    virtual const Property* GetElement(uint64_t element) const;
    virtual uint64_t GetElementCount() const { return 0; }
    virtual const TypeRecord* GetObjectType() const { return nullptr; }
    virtual bool GetObject(Object* owner, const TypeRecord* requested, Object** object) const;
    virtual bool GetValue(Object* owner, int64_t index, PropertyValue* value) const;
    virtual bool GetValue(Object* owner, PropertyValue* value) const;
    virtual bool SetObject(Object* owner, const std::shared_ptr<Object>& object) const;
    virtual bool SetValue(Object* owner, int64_t index, const PropertyValue* value) const;
    virtual bool SetValue(Object* owner, const PropertyValue* value) const;

    const std::string& GetName() const { return name_; }
    bool IsObjectProperty() const { return GetValueType() == kValueObject; }
    bool IsValueProperty() const
    {
        const uint8_t type = GetValueType();
        return type != kValueNone && type != kValueObject;
    }

    static void WarnWrongGetType();
    static void WarnWrongSetType();

protected:
    // The owner as an Owner when it is one by its type record; properties touch nothing else.
    template <typename Owner>
    static Owner* Accept(Object* owner)
    {
        // Cast goes by the record alone, so a class whose record descends from Owner's must also
        // derive from Owner in C++; the static_cast behind it is unchecked.
        return Cast<Owner>(owner);
    }

private:
    std::string name_;
};

// A scalar field (float or Quaternion) reached through an accessor.
template <typename Owner, typename T>
class PropertyT : public Property
{
public:
    using Accessor = T* (*)(Owner*);

    // Both accessors are called without a null test, so both must be given.
    PropertyT(std::string_view name, Accessor get, Accessor set) : Property(name), get_(get), set_(set) {}

    using Property::GetValue;
    using Property::SetValue;

    uint8_t GetValueType() const override { return ValueTypeOf<T>; }
    uint64_t GetArraySize(Object*) const override { return 1; }

    bool GetValue(Object* owner, int64_t index, PropertyValue* value) const override
    {
        return index == 0 && GetValue(owner, value);
    }

    bool GetValue(Object* owner, PropertyValue* value) const override
    {
        Owner* typed = Accept<Owner>(owner);
        if (typed == nullptr || value == nullptr)
            return false;
        value->Set(*get_(typed));
        return true;
    }

    bool SetValue(Object* owner, int64_t index, const PropertyValue* value) const override
    {
        return index == 0 && SetValue(owner, value);
    }

    bool SetValue(Object* owner, const PropertyValue* value) const override
    {
        Owner* typed = Accept<Owner>(owner);
        // Tags must match exactly and nothing is converted. The write accessor runs after these
        // tests, so any side effect it has happens just for an accepted value.
        if (typed == nullptr || value == nullptr || value->GetTag() != ValueTypeOf<T>)
            return false;
        *set_(typed) = value->Get<T>();
        return true;
    }

protected:
    Accessor get_;
    Accessor set_;
};

// Component I of a three-float field, read and written as a float.
template <typename Owner, typename T, int N, int I>
class ElementProeprtyT : public Property
{
    static_assert(std::is_same_v<T, float> && N == 3 && I >= 0 && I < N);

public:
    using Accessor = VectorT<T, N>* (*)(Owner*);

    ElementProeprtyT(std::string_view name, Accessor get, Accessor set) : Property(name), get_(get), set_(set) {}

    using Property::GetValue;
    using Property::SetValue;

    uint8_t GetValueType() const override { return kValueFloat; }
    uint64_t GetArraySize(Object*) const override { return 1; }

    bool GetValue(Object* owner, int64_t index, PropertyValue* value) const override
    {
        return index == 0 && GetValue(owner, value);
    }

    bool GetValue(Object* owner, PropertyValue* value) const override
    {
        Owner* typed = Accept<Owner>(owner);
        if (typed == nullptr || value == nullptr)
            return false;
        value->Set<float>((*get_(typed))[I]);
        return true;
    }

    bool SetValue(Object* owner, int64_t index, const PropertyValue* value) const override
    {
        return index == 0 && SetValue(owner, value);
    }

    bool SetValue(Object* owner, const PropertyValue* value) const override
    {
        Owner* typed = Accept<Owner>(owner);
        // The write touches one component of the vector the accessor returns: 5 written through I
        // = 1 turns (1, 2, 3) into (1, 5, 3).
        if (typed == nullptr || value == nullptr || value->GetTag() != kValueFloat)
            return false;
        (*set_(typed))[I] = value->Get<float>();
        return true;
    }

private:
    Accessor get_;
    Accessor set_;
};

template <typename Owner, typename T>
class Vector3PropertyT;

// A three-float field whose x, y and z are also reachable as element properties.
template <typename Owner>
class Vector3PropertyT<Owner, float> : public PropertyT<Owner, VectorT<float, 3>>
{
    using Base = PropertyT<Owner, VectorT<float, 3>>;

public:
    // The element properties get the vector's own accessors, so a write to one goes through the
    // same function as a write of the whole.
    Vector3PropertyT(std::string_view name, typename Base::Accessor get, typename Base::Accessor set)
        : Base(name, get, set), x_("", get, set), y_("", get, set), z_("", get, set)
    {
    }

    // The returned pointers refer to members of this property and live as long as it does. Element
    // 3, which a ".w" path asks for, gives null.
    const Property* GetElement(uint64_t element) const override
    {
        switch (element)
        {
        case 0: return &x_;
        case 1: return &y_;
        case 2: return &z_;
        default: return nullptr;
        }
    }

    uint64_t GetElementCount() const override { return 3; }

private:
    ElementProeprtyT<Owner, float, 3, 0> x_;
    ElementProeprtyT<Owner, float, 3, 1> y_;
    ElementProeprtyT<Owner, float, 3, 2> z_;
};

template <typename Owner, typename T>
class ArrayPropertyT;

// An array of floats with an optional look-up of element indices by name.
template <typename Owner>
class ArrayPropertyT<Owner, float> : public Property
{
public:
    using CountAccessor = uint64_t (*)(Owner*);
    using ReadAccessor = const float* (*)(Owner*, uint64_t);
    using WriteAccessor = float* (*)(Owner*, uint64_t);
    using IndexAccessor = int64_t (*)(Owner*, std::string_view);

    // indexByName may be null, which makes every name look-up return -1; the other accessors are
    // called unchecked.
    ArrayPropertyT(std::string_view name, CountAccessor count, ReadAccessor read, WriteAccessor write,
                   IndexAccessor indexByName)
        : Property(name), count_(count), read_(read), write_(write), indexByName_(indexByName)
    {
    }

    using Property::GetValue;
    using Property::SetValue;

    uint8_t GetValueType() const override { return kValueFloat; }
    bool IsArray() const override { return true; }

    uint64_t GetArraySize(Object* owner) const override
    {
        Owner* typed = Accept<Owner>(owner);
        return typed != nullptr ? count_(typed) : 0;
    }

    int64_t FindArrayIndex(Object* owner, std::string_view elementName) const override
    {
        Owner* typed = Accept<Owner>(owner);
        if (typed == nullptr || indexByName_ == nullptr)
            return -1;
        return indexByName_(typed, elementName);
    }

    bool GetValue(Object* owner, int64_t index, PropertyValue* value) const override
    {
        Owner* typed = Accept<Owner>(owner);
        // The null test on typed must come before InRange, which passes it to the count accessor.
        if (typed == nullptr || value == nullptr || !InRange(typed, index))
            return false;
        value->Set<float>(*read_(typed, static_cast<uint64_t>(index)));
        return true;
    }

    // Without an index, element 0 is meant, so this fails on an empty array.
    bool GetValue(Object* owner, PropertyValue* value) const override { return GetValue(owner, 0, value); }

    bool SetValue(Object* owner, int64_t index, const PropertyValue* value) const override
    {
        Owner* typed = Accept<Owner>(owner);
        if (typed == nullptr || value == nullptr || value->GetTag() != kValueFloat || !InRange(typed, index))
            return false;
        *write_(typed, static_cast<uint64_t>(index)) = value->Get<float>();
        return true;
    }

    bool SetValue(Object* owner, const PropertyValue* value) const override { return SetValue(owner, 0, value); }

private:
    bool InRange(Owner* owner, int64_t index) const
    {
        // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
        // With a count of 3, indices 0 to 2 pass.
        return index >= 0 && static_cast<uint64_t>(index) < count_(owner);
    }

    CountAccessor count_;
    ReadAccessor read_;
    WriteAccessor write_;
    IndexAccessor indexByName_;
};

// A shared reference to an object of class T (or a subclass), read and written as an object.
template <typename Owner, typename T>
class ObjectPropertyT : public Property
{
public:
    using GetAccessor = T* (*)(Owner*);
    using SetAccessor = void (*)(Owner*, std::shared_ptr<T>);

    ObjectPropertyT(std::string_view name, GetAccessor get, SetAccessor set) : Property(name), get_(get), set_(set)
    {
    }

    uint8_t GetValueType() const override { return kValueObject; }
    uint64_t GetArraySize(Object*) const override { return 1; }
    const TypeRecord* GetObjectType() const override { return T::StaticType(); }

    bool GetObject(Object* owner, const TypeRecord* requested, Object** object) const override
    {
        // The caller may ask for T or an ancestor of its record. Asking for a subclass of T fails,
        // even when the object held belongs to it.
        if (object == nullptr || requested == nullptr || !T::StaticType()->IsDerivedFrom(requested))
            return false;
        Owner* typed = Accept<Owner>(owner);
        if (typed == nullptr)
            return false;
        *object = get_(typed);
        // A null from the get accessor still counts as a successful read, so callers must test the
        // pointer as well as the result.
        return true;
    }

    bool SetObject(Object* owner, const std::shared_ptr<Object>& object) const override
    {
        Owner* typed = Accept<Owner>(owner);
        // A null object is accepted and reaches the set accessor as an empty pointer, while a
        // non-null one must be a T by its record.
        if (typed == nullptr || (object != nullptr && !object->IsA(T::StaticType())))
            return false;
        // The cast is unchecked and rests on the IsA test above; the new pointer shares ownership
        // with the caller's.
        set_(typed, std::static_pointer_cast<T>(object));
        return true;
    }

private:
    GetAccessor get_;
    SetAccessor set_;
};

} // namespace HalvoViewer::Engine::Core
