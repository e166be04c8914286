import { createApp } from 'vue'
import App from './App.vue'
import './model/fonts.css'
import './model/theme.css'
import { initModel } from './model'
import { pageBackend } from './backend'
import { backendEnded, setBackend } from './views/app'
import { onNoAnswer } from './bridge'
import './styles/controls.css'

initModel()
setBackend(pageBackend())
onNoAnswer(backendEnded)
createApp(App).mount('#app')
