#pragma once
// Puts a replacement of a process-wide hook in force for the lifetime of a scope, and the one
// that was in force back afterwards.

namespace platform {

template <class THook, THook* (*Install)(THook*)>
class TScopedInstall {
public:
    explicit TScopedInstall(THook& replacement) : FPrevious(Install(&replacement)) {}
    ~TScopedInstall() { Install(FPrevious); }
    TScopedInstall(const TScopedInstall&) = delete;
    TScopedInstall& operator=(const TScopedInstall&) = delete;

private:
    THook* FPrevious;
};

} // namespace platform
