/*
 * Wraps pthread keys as 32-bit numbers: a failed creation gives the reserved OUT_OF_INDEXES, and
 * the other two calls report that value through SafeAssert but still pass it on to the system.
 */
#include <pthread.h>

#include "core/common/assert.h"
#include "core/common/tls.h"

namespace Common::Tls {

uint32_t CreateKey(void (*destructor)(void*)) {
  pthread_key_t key;
  if (pthread_key_create(&key, destructor) != 0) return OUT_OF_INDEXES;
  return static_cast<uint32_t>(key);
}

bool DeleteKey(uint32_t key) {
  if (key == OUT_OF_INDEXES) SafeAssert("key != Common::Tls::OUT_OF_INDEXES", "core/common/unix/tls_unix", 29);
  return pthread_key_delete(static_cast<pthread_key_t>(key)) == 0;
}

void* GetValue(uint32_t key) {
  if (key == OUT_OF_INDEXES) SafeAssert("key != Common::Tls::OUT_OF_INDEXES", "core/common/unix/tls_unix", 35);
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}

}  // namespace Common::Tls
