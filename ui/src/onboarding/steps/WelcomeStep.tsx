import { primaryButton } from "./StepParts";

export function WelcomeStep({ onNext }: { onNext: () => void }) {
  return (
    <div className="flex h-full flex-col items-center justify-center text-center">
      <img src="/icon.png" alt="Quillwave" className="mb-6 size-24 rounded-3xl" />
      <h1 className="text-4xl font-bold text-white">Quillwave</h1>
      <p className="mt-3 text-base text-gray-400">Speak naturally. Sound eloquent.</p>
      <button type="button" onClick={onNext} className={`${primaryButton} mt-10`}>
        Get Started
      </button>
    </div>
  );
}
