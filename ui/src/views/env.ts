import { inject, type InjectionKey } from 'vue'

/** What every view needs to speak the current language. */
export interface ViewText {
  /** A message of the interface's table in the current language. */
  t: (key: string) => string
  /** The current language as its index: 0 vi, 1 ja, 2 en. */
  lang: () => number
}

export const viewTextKey: InjectionKey<ViewText> = Symbol('viewText')

export function useText(): ViewText {
  const v = inject(viewTextKey)
  if (!v) throw new Error('view text not provided')
  return v
}
