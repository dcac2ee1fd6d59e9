import { createRoot } from 'react-dom/client';
import { AppRoot } from './components/AppRoot';
import './styles.css';

createRoot(document.getElementById('root')!).render(<AppRoot />);
