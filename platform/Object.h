#pragma once
// Root of the class families that take part in assign and notification protocols.
#include <string>

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
    // Name shown in conversion errors ("Cannot assign a X to a Y").
    virtual std::string ClassName() const { return "TObject"; }
};

// Base of objects that can copy themselves from another object of a compatible kind.
class TPersistent : public TObject {
public:
    // Copies the source into this object. The default asks the source to copy itself into
    // this object, which fails with EConvertError when it cannot.
    virtual void Assign(const TPersistent* source);
    std::string ClassName() const override { return "TPersistent"; }

protected:
    // Copies this object into dest; the default raises EConvertError.
    virtual void AssignTo(TPersistent* dest) const;
    // Called by Assign of another class: lets a source reach a target's protected AssignTo.
    static void CallAssignTo(const TPersistent* source, TPersistent* dest) { source->AssignTo(dest); }
};

} // namespace platform
