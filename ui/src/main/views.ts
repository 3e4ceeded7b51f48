// The views the root shows besides the bar. Each loads on demand, so the bar's own chunk stays
// small; the settings view and the onboarding arrive later and render nothing until then.
import { lazy, type ComponentType } from "react";

export interface SettingsViewProps {
  isOpen: boolean;
  onClose: () => void;
  initialTab?: "api";
}
export interface HistoryPanelProps {
  isOpen: boolean;
  onClose: () => void;
}

const NotYetBuilt = () => null;

export const SettingsView: ComponentType<SettingsViewProps> = NotYetBuilt;
export const OnboardingView: ComponentType = NotYetBuilt;
export const HistoryPanel = lazy(() => import("../history/HistoryPanel"));
