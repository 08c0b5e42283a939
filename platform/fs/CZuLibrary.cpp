/*
 * Loads one shared library at a time and looks up symbols in it. Load has to succeed before
 * GetFunction can find anything, and both store their outcome in m_error.
 */
#include "platform/fs/CZuLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/base/FXErrorUtil.h"

CZuLibrary::~CZuLibrary() {
    Unload();
}

CZuError CZuLibrary::Load(const char* absolutePath) {
    // Any earlier library goes first, even if this load then fails, so pointers obtained from it
    // must no longer be used.
    Unload();
    const std::string path = absolutePath != nullptr ? absolutePath : "";
    struct stat st {};
    if (path.empty() || path[0] != '/') {
        m_error = FXErrorUtil::ErrorHResult(EINVAL, "Library path [" + path + "] is not absolute",
                                            FX_LOCATION);
    } else if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error =
            FXErrorUtil::ErrorHResult(ENOENT, "Library [" + path + "] does not exist", FX_LOCATION);
    } else {
        // RTLD_NOW makes unresolved symbols fail here instead of at a first call later; RTLD_LOCAL
        // keeps this library's symbols from serving libraries loaded afterwards.
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = m_handle == nullptr ? ::dlerror() : nullptr;
        m_error = m_handle != nullptr ? CZuError::Success()
                                      : FXErrorUtil::ErrorHResult(
                                            ENOEXEC, why != nullptr ? why : path, FX_LOCATION);
    }
    return m_error;
}

void* CZuLibrary::GetFunction(const char* name) {
    if (m_handle == nullptr || name == nullptr) {
        m_error = FXErrorUtil::ErrorHResult(EINVAL, "No library loaded or no name", FX_LOCATION);
        return nullptr;
    }
    ::dlerror();
    // Pending error text was cleared just before, so what dlerror returns next belongs to this
    // lookup. A symbol whose address is null also counts as not found.
    void* symbol = ::dlsym(m_handle, name);
    if (symbol == nullptr) {
        const char* why = ::dlerror();
        m_error = FXErrorUtil::ErrorHResult(
            ENOENT, why != nullptr ? why : std::string("Symbol [") + name + "] not found",
            FX_LOCATION);
        return nullptr;
    }
    m_error = CZuError::Success();
    return symbol;
}

void CZuLibrary::Unload() {
    if (m_handle != nullptr)
        ::dlclose(m_handle);
    m_handle = nullptr;
}
