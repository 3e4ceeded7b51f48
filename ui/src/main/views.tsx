// The views the root shows besides the bar. Each loads on demand, so the bar's own chunk stays
// small.
import { lazy, Suspense, useState } from "react";

import type { SettingsTab } from "../settings/SettingsView";

export interface SettingsViewProps {
  isOpen: boolean;
  onClose: () => void;
  initialTab?: SettingsTab;
}

const LazySettingsView = lazy(() => import("../settings/SettingsView"));
const LazyOnboardingView = lazy(() => import("../onboarding/OnboardingView"));
export const HistoryPanel = lazy(() => import("../history/HistoryPanel"));

// Loaded the first time it opens, and mounted from then on, so that it keeps its tab and its
// key field while closed.
export function SettingsView(props: SettingsViewProps) {
  const [opened, setOpened] = useState(props.isOpen);
  if (props.isOpen && !opened) setOpened(true);
  if (!opened && !props.isOpen) return null;
  return (
    <Suspense fallback={null}>
      <LazySettingsView {...props} />
    </Suspense>
  );
}

export function OnboardingView() {
  return (
    <Suspense fallback={null}>
      <LazyOnboardingView />
    </Suspense>
  );
}
