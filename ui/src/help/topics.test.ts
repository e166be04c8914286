// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { helpTopics, initialTopicId, keyRows, keyCaps, searchTopics, topicSearchText } from './topics'
import { glyphNames } from '../components/glyphs'

describe('help topics', () => {
  it('has the ten topics in order, each in three languages, with known glyphs', () => {
    expect(helpTopics.map((t) => t.id)).toEqual(['start', 'steps', 'pick', 'record', 'run', 'vars', 'flow', 'files', 'keys', 'tips'])
    for (const t of helpTopics) {
      expect(glyphNames).toContain(t.icon)
      for (let lang = 0; lang < 3; lang++) {
        expect(t.title[lang].length).toBeGreaterThan(0)
        expect(t.body[lang].length).toBeGreaterThan(40)
      }
    }
    expect(helpTopics.find((t) => t.id === 'flow')!.title[2]).toBe('Branches & loops')
  })

  it('has 23 shortcut rows with each key in its own cap', () => {
    expect(keyRows).toHaveLength(23)
    expect(keyRows[0].keys).toBe('F1')
    expect(keyRows[22].keys).toBe('Esc')
    expect(keyCaps('Ctrl+Shift+S')).toBe('<kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>S</kbd>')
    const keys = helpTopics.find((t) => t.id === 'keys')!
    expect(keys.body[1]).toContain('名前を付けて保存')
    expect((keys.body[2].match(/<tr>/g) ?? []).length).toBe(23)
  })

  it('searches with every word, in the current language, tags removed and entities undone', () => {
    const ids = (q: string, lang: number) => searchTopics(q, lang).map((t) => t.id)
    expect(ids('', 2)).toHaveLength(10)
    expect(ids('   ', 2)).toHaveLength(10)
    expect(ids('breakpoint f9', 2)).toEqual(expect.arrayContaining(['run', 'keys']))
    expect(ids('breakpoint f9', 2)).not.toContain('pick')
    // key names in the shortcut table are body text
    expect(ids('shift save', 2)).toEqual(expect.arrayContaining(['keys', 'files']))
    expect(ids('ctrl+shift+s', 2)).toEqual([])
    expect(ids('&&', 2)).toContain('vars')
    expect(ids('kbd', 2)).toEqual([])
    expect(ids('xyzzy', 2)).toEqual([])
    expect(ids('điểm dừng', 0)).toContain('run')
    expect(ids('ブレークポイント', 1)).toContain('run')
    expect(ids('breakpoint', 0)).not.toContain('run')
    expect(topicSearchText(helpTopics[5], 2)).toContain('count > 0 && contains')
  })

  it('opens the stored topic when it exists, else the first', () => {
    expect(initialTopicId('flow')).toBe('flow')
    expect(initialTopicId('gone')).toBe('start')
    expect(initialTopicId(null)).toBe('start')
  })
})
