// A number field's text. While the field has the focus it shows exactly what the user typed, and
// each change stores what that text means; the field shows the stored value again when it loses
// the focus, or at once when the stored value changes from elsewhere (an undo, a run selecting
// another step). Showing the stored value while typing would put text into the field that the
// user never typed: an emptied field would show its default, and the next digit would land after it.

import { computed, ref, watch } from 'vue'

export interface NumberEntrySource {
  /** The stored value; read reactively. */
  read: () => unknown
  /** The text shown for a stored value (a default for an absent one). */
  show: (stored: unknown) => string
  /** Stores what a typed text means. */
  write: (text: string) => void
}

export function useNumberEntry(src: NumberEntrySource) {
  // null while the field does not have the focus
  const typed = ref<string | null>(null)
  let writing = false
  const text = computed(() => typed.value ?? src.show(src.read()))

  // Synchronous, so that a change made by this field's own write is told apart from any other.
  watch(
    () => src.read(),
    (stored) => {
      if (!writing && typed.value !== null) typed.value = src.show(stored)
    },
    { flush: 'sync' },
  )

  return {
    text,
    focus(): void {
      typed.value = src.show(src.read())
    },
    input(value: string): void {
      typed.value = value
      writing = true
      try {
        src.write(value)
      } finally {
        writing = false
      }
    },
    blur(): void {
      typed.value = null
    },
  }
}
