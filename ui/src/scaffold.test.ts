import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import App from './App.vue'

describe('App', () => {
  it('mounts its root view', () => {
    const w = mount(App)
    expect(w.find('main').exists()).toBe(true)
  })
})
