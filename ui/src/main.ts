import { createApp } from 'vue'
import App from './App.vue'
import './model/fonts.css'
import './model/theme.css'
import { initModel } from './model'

initModel()
createApp(App).mount('#app')
