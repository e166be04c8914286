// The interface's model: what the views stand on.
export * from './catalog'
export * from './document'
export * from './editing'
export * from './prefs'
export { LANG_INDEX, localized, message, messages, messageWith, type MessageKey } from './i18n'
export { editor, initModel } from './store'
