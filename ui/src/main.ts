import { createApp } from 'vue'
import App from './App.vue'
import './model/fonts.css'
import './model/theme.css'
import { initModel } from './model'
import { pageBackend } from './backend'
import { setBackend } from './views/app'
import './styles/controls.css'

initModel()
setBackend(pageBackend())
createApp(App).mount('#app')
