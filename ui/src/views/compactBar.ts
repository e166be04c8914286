// When the top bar is compact: when its one row of commands wraps, the labels go and the buttons
// narrow. It leaves compact mode when it has grown well beyond the width at which it entered, and
// whenever what it shows changes (its fonts have loaded, another language, another run state) it
// is measured afresh without compact mode: a bar that wrapped with a fallback font, or with longer
// labels, must not stay compact at a width where it now fits.

export interface CompactBar {
  compact: boolean
  /** The bar's width when it became compact. */
  enteredWidth: number
}

/** Taller than this, the bar has wrapped. */
export const WRAPPED_HEIGHT = 52
/** How far beyond its entering width the bar must grow before it tries without compact mode. */
export const LEAVE_MARGIN = 24

/** Takes a measurement of the bar; answers true when it must be measured again once redrawn. */
export function measured(bar: CompactBar, width: number, height: number): boolean {
  if (!bar.compact) {
    if (height > WRAPPED_HEIGHT) {
      bar.compact = true
      bar.enteredWidth = width
    }
    return false
  }
  if (width > bar.enteredWidth + LEAVE_MARGIN) {
    bar.compact = false
    return true
  }
  return false
}

/** What the bar shows changed: it is drawn without compact mode and measured again. */
export function contentChanged(bar: CompactBar): void {
  bar.compact = false
}
