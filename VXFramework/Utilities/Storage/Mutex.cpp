/*
 * Ties the lifetime of one critical section to its object.
 */
#include "VXFramework/Utilities/Storage/Mutex.h"

namespace VX {

Mutex::Mutex() {
    InitializeCriticalSection(&m_section);
}

Mutex::~Mutex() {
    DeleteCriticalSection(&m_section);
}

} // namespace VX
