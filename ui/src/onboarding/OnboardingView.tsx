// The first-run guide: six steps from choosing a provider to the hotkey. Finishing stores
// that it was done, and the root then shows the bar.
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, useState, type ReactNode } from "react";

import { ApiKeyGuide } from "../guide/ApiKeyGuide";
import { listen, type UnlistenFn } from "../lib/bridge";
import { startMicTest, stopMicTest } from "../lib/commands";
import { useSettingsStore } from "../settings/settingsStore";
import { AccessibilityStep } from "./steps/AccessibilityStep";
import { ApiStep } from "./steps/ApiStep";
import { FinishStep } from "./steps/FinishStep";
import { HardwareStep } from "./steps/HardwareStep";
import { HotkeyStep } from "./steps/HotkeyStep";
import { WelcomeStep } from "./steps/WelcomeStep";

export const onboardingSteps = ["welcome", "api", "hardware", "hotkey", "accessibility", "finish"];
const lastStep = onboardingSteps.length - 1;

export default function OnboardingView() {
  const [currentStep, setCurrentStep] = useState(0);
  const [apiKeyInput, setApiKeyInput] = useState("");
  const [showApiKey, setShowApiKey] = useState(false);
  const [showGuide, setShowGuide] = useState(false);
  const [accessibilityGranted, setAccessibilityGranted] = useState(false);
  const [isTesting, setIsTesting] = useState(false);
  const [micLevel, setMicLevel] = useState(0);
  // The listener's view of isTesting, set together with it.
  const testing = useRef(false);
  const setTesting = (value: boolean) => {
    testing.current = value;
    setIsTesting(value);
  };
  const apiProvider = useSettingsStore((s) => s.apiProvider);

  // One listener for the view's life; levels count only while a test runs.
  useEffect(() => {
    let mounted = true;
    let unlisten: UnlistenFn | undefined;
    listen<number>("mic-test-level", ({ payload }) => {
      if (testing.current) setMicLevel(payload);
    }).then(
      (stop) => (mounted ? (unlisten = stop) : stop()),
      (error) => console.error("Failed to listen for mic-test-level:", error),
    );
    return () => {
      mounted = false;
      unlisten?.();
      if (testing.current)
        stopMicTest().catch((error) => console.error("Failed to stop mic test:", error));
    };
  }, []);

  const stopTest = async () => {
    try {
      await stopMicTest();
      setTesting(false);
      setMicLevel(0);
    } catch (error) {
      console.error("Failed to toggle mic test:", error);
      setTesting(false);
    }
  };

  const toggleTest = async () => {
    if (isTesting) return stopTest();
    const { audioDevice } = useSettingsStore.getState();
    try {
      await startMicTest(audioDevice === "default" ? null : audioDevice);
      setTesting(true);
    } catch (error) {
      console.error("Failed to toggle mic test:", error);
      setTesting(false);
    }
  };

  // Leaving a step ends a running test, without waiting for it.
  const go = (to: number) => {
    if (testing.current) void stopTest();
    setCurrentStep(Math.min(Math.max(to, 0), lastStep));
  };
  const next = () => go(currentStep + 1);
  const back = () => go(currentStep - 1);

  const steps: Record<string, ReactNode> = {
    welcome: <WelcomeStep onNext={next} />,
    api: (
      <ApiStep
        keyInput={apiKeyInput}
        onKeyInput={setApiKeyInput}
        showKey={showApiKey}
        onToggleShowKey={() => setShowApiKey((v) => !v)}
        onOpenGuide={() => setShowGuide(true)}
        onNext={next}
      />
    ),
    hardware: (
      <HardwareStep
        isTesting={isTesting}
        micLevel={micLevel}
        onToggleTest={() => void toggleTest()}
        onBack={back}
        onNext={next}
      />
    ),
    hotkey: <HotkeyStep onBack={back} onNext={next} />,
    accessibility: (
      <AccessibilityStep
        granted={accessibilityGranted}
        onChecked={setAccessibilityGranted}
        onBack={back}
        onNext={next}
      />
    ),
    finish: <FinishStep />,
  };
  const stepId = onboardingSteps[currentStep];

  return (
    <motion.div
      className="relative flex h-full w-full flex-col overflow-hidden bg-[#050505]"
      initial={{ opacity: 0, scale: 0.9 }}
      animate={{ opacity: 1, scale: 1 }}
    >
      <div
        role="progressbar"
        aria-label="Onboarding progress"
        aria-valuemin={1}
        aria-valuemax={onboardingSteps.length}
        aria-valuenow={currentStep + 1}
        className="h-1 w-full shrink-0 bg-white/5"
      >
        <motion.div
          className="h-full bg-linear-to-r from-blue-500 to-purple-500"
          initial={{ width: 0 }}
          animate={{ width: `${((currentStep + 1) / onboardingSteps.length) * 100}%` }}
          transition={{ type: "spring", stiffness: 300, damping: 30 }}
        />
      </div>

      <div className="relative flex-1 overflow-hidden">
        <AnimatePresence mode="wait" initial={false}>
          <motion.div
            key={stepId}
            data-step={stepId}
            className="absolute inset-0 flex flex-col px-12 pt-10 pb-8"
            initial={{ opacity: 0, x: 20 }}
            animate={{ opacity: 1, x: 0 }}
            exit={{ opacity: 0, x: -20 }}
            transition={{ duration: 0.2 }}
          >
            {steps[stepId]}
          </motion.div>
        </AnimatePresence>
      </div>

      <ApiKeyGuide isOpen={showGuide} onClose={() => setShowGuide(false)} provider={apiProvider} />
    </motion.div>
  );
}
