// The fields' calls that need the desktop (picking on screen, testing a target): refused with a
// toast outside the editor window, marked busy while they run, their failure shown as a toast.

import { ref } from 'vue'
import { errorText, type Backend } from '../backend'
import { backend, showToast } from './app'
import { useText } from './env'

export function useDesktopCall() {
  const { t } = useText()
  const busy = ref(false)
  async function run(call: (b: Backend) => Promise<void>): Promise<void> {
    const b = backend()
    if (!b.isDesktop) {
      showToast(t('desktopOnly'), true)
      return
    }
    busy.value = true
    try {
      await call(b)
    } catch (e) {
      showToast(errorText(e), true)
    } finally {
      busy.value = false
    }
  }
  return { busy, run }
}
