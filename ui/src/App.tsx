// The page root. The views arrive later; until then the window stays fully see-through.
export default function App() {
  return null;
}
