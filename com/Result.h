// Early returns on HRESULTs. The helpers accept an HRESULT and nothing else:
// a bool or a BOOL passed by mistake would otherwise turn "failed" into
// S_FALSE or S_OK silently.
#pragma once

#include <windows.h>

namespace qlumen::com::detail {

[[nodiscard]] constexpr HRESULT requireHresult(HRESULT hr) noexcept {
    return hr;
}
template <class T>
HRESULT requireHresult(T) = delete;

}  // namespace qlumen::com::detail

// Returns the result of expr from the enclosing function when it failed.
#define QL_RETURN_IF_FAILED(expr)                                           \
    do {                                                                    \
        const HRESULT ql_hr_ = ::qlumen::com::detail::requireHresult(expr); \
        if (FAILED(ql_hr_)) {                                               \
            return ql_hr_;                                                  \
        }                                                                   \
    } while (0)

// Returns hr from the enclosing function when condition holds.
#define QL_RETURN_HR_IF(hr, condition)                        \
    do {                                                      \
        if (condition) {                                      \
            return ::qlumen::com::detail::requireHresult(hr); \
        }                                                     \
    } while (0)

// Returns hr from the enclosing function when pointer is null.
#define QL_RETURN_HR_IF_NULL(hr, pointer) QL_RETURN_HR_IF(hr, (pointer) == nullptr)

// Returns the last Win32 error as an HRESULT when condition holds; a call
// that failed without setting an error still reports E_FAIL.
#define QL_RETURN_LAST_ERROR_IF(condition)                      \
    do {                                                        \
        if (condition) {                                        \
            return ::qlumen::com::detail::lastErrorAsHresult(); \
        }                                                       \
    } while (0)

namespace qlumen::com::detail {

[[nodiscard]] inline HRESULT lastErrorAsHresult() noexcept {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace qlumen::com::detail

namespace qlumen::com {

// Win32 status codes (LSTATUS, as the registry returns them) to HRESULT.
[[nodiscard]] inline HRESULT hresultFromStatus(LSTATUS status) noexcept {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace qlumen::com
