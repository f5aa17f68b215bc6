/*
 * Converts a caught exception of whatever type into one LauncherException that carries a message
 * for the player, an unreachable flag and the original as its cause. From rethrows the stored
 * pointer so the catch clauses can sort it by type, specific types ahead of std::exception. The
 * two helpers split system errors into access, disk and other failures.
 */
#include "model/LauncherException.h"

#include <filesystem>
#include <ios>
#include <system_error>

#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/HttpErrors.h"

namespace brenmark {

namespace {

bool IsAccessDenied(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Failures of files and folders; other system errors (a thread start, a lock) are not the disk's.
bool IsFileSystemFailure(const std::system_error& e) {
    // These types all arrive through the system_error handler, so the dynamic type decides whether
    // the message may speak of a folder or disk.
    return dynamic_cast<const std::filesystem::filesystem_error*>(&e) ||
           dynamic_cast<const FileIo::FileError*>(&e) || dynamic_cast<const std::ios_base::failure*>(&e);
}

}  // namespace

LauncherException LauncherException::From(std::exception_ptr failure) noexcept {
    try {
        if (!failure) return LauncherException("Неизвестная ошибка");
        try {
            std::rethrow_exception(failure);
        } catch (const LauncherException& e) {
            // Returned unwrapped, so its message, unreachable flag and cause survive repeated
            // conversion.
            return e;
        } catch (const HttpRequestError& e) {
            // A status code proves the server answered, so a 503 is not marked unreachable; a
            // failure without one is.
            if (e.StatusCode()) {
                return LauncherException("Сервер ответил " + std::to_string(*e.StatusCode()), false, failure);
            }
            return LauncherException("Нет связи с сервером", true, failure);
        } catch (const OperationCanceled& e) {
            // An awaited operation that ended while its token was not signalled counts as a server
            // that gave no answer, not as a cancellation.
            if (e.Awaited() && !e.TokenSignalled()) {
                return LauncherException("Сервер не отвечает", true, failure);
            }
            return LauncherException("Отменено", false, failure);
        } catch (const std::system_error& e) {
            if (!IsFileSystemFailure(e)) return LauncherException(e.what(), false, failure);
            if (IsAccessDenied(e.code())) {
                return LauncherException(std::string("Нет доступа к папке: ") + e.what(), false, failure);
            }
            return LauncherException(std::string("Ошибка диска: ") + e.what(), false, failure);
        } catch (const std::exception& e) {
            return LauncherException(e.what(), false, failure);
        } catch (...) {
            return LauncherException("Неизвестная ошибка", false, failure);
        }
    } catch (...) {
        // Building the message itself failed (out of memory): keep the promise not to throw.
        return LauncherException("Неизвестная ошибка");
    }
}

}  // namespace brenmark
