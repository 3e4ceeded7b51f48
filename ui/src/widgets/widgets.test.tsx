import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Mic } from "lucide-react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { LevelMeter } from "./LevelMeter";
import { barLook, levelBars } from "./levelBars";
import { cubicBezier } from "./meterMotion";
import { TabButton } from "./TabButton";
import { Tooltip } from "./Tooltip";

// A spy is undone after its test, also after a failed one.
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("level bars", () => {
  it.each([
    [20, 10, 0.55],
    [24, 12, 1 - (11 / 12) * 0.5],
    [30, 15, 1 - (14 / 15) * 0.5],
  ])("%i bars without jitter peak at bar %i and fall to 0.5 and %d", (count, peak, rightEnd) => {
    const values = levelBars(1, count, () => 0);
    expect(values).toHaveLength(count);
    expect(values[peak]).toBe(1);
    expect(Math.max(...values)).toBe(1);
    expect(values[0]).toBe(0.5);
    expect(values[count - 1]).toBeCloseTo(rightEnd);
  });

  it("level 0 gives 0 everywhere; level 1 lies between the weight and 1", () => {
    expect(levelBars(0, 20)).toEqual(Array(20).fill(0));
    const weights = levelBars(1, 20, () => 0);
    const jittered = levelBars(1, 20, () => 0.2999);
    jittered.forEach((v, i) => {
      expect(v).toBeGreaterThanOrEqual(weights[i]);
      expect(v).toBeLessThanOrEqual(1);
    });
  });
});

// The meter draws from animation frames and timers: both are faked, with the clock.
function withFakeFrames(run: () => void) {
  vi.useFakeTimers({
    toFake: [
      "requestAnimationFrame",
      "cancelAnimationFrame",
      "setTimeout",
      "clearTimeout",
      "performance",
    ],
  });
  try {
    run();
  } finally {
    vi.useRealTimers();
  }
}

const looksOf = () =>
  [...screen.getByTestId("level-meter").children].map((b) => {
    const { height, opacity } = (b as HTMLElement).style;
    return [height, opacity];
  });
const heights = () => looksOf().map(([height]) => height);

describe("LevelMeter", () => {
  it("draws active bars at least 8% high, inactive ones all at 8% and 0.3 once eased", () =>
    withFakeFrames(() => {
      const { rerender } = render(<LevelMeter level={0} />);
      expect(looksOf()).toEqual(Array(20).fill(["8%", "0.7"]));
      rerender(<LevelMeter level={1} isActive={false} barCount={24} />);
      act(() => vi.advanceTimersByTime(200));
      expect(looksOf()).toEqual(Array(24).fill(["8%", "0.3"]));
    }));

  it("keeps its bars for the same level and redraws them with new jitter for a new one", () =>
    withFakeFrames(() => {
      const random = vi.spyOn(Math, "random").mockReturnValue(0.1);
      const { rerender } = render(<LevelMeter level={0.5} />);
      const first = heights();
      random.mockReturnValue(0.25);
      rerender(<LevelMeter level={0.5} isActive />);
      act(() => vi.advanceTimersByTime(200));
      expect(heights()).toEqual(first);
      rerender(<LevelMeter level={0.6} />);
      act(() => vi.advanceTimersByTime(200));
      expect(heights()).not.toEqual(first);
    }));
});

describe("LevelMeter at the screen's pace", () => {
  it("draws levels that come 100 times a second at most 30 times a second, the last one too", () =>
    withFakeFrames(() => {
      vi.spyOn(Math, "random").mockReturnValue(0);
      const { rerender } = render(<LevelMeter level={0} />);
      let draws = 0;
      let shown = heights().join();
      for (let i = 1; i <= 100; i++) {
        rerender(<LevelMeter level={i / 100} />);
        act(() => vi.advanceTimersByTime(10));
        if (heights().join() !== shown) [draws, shown] = [draws + 1, heights().join()];
      }
      expect(draws).toBeLessThanOrEqual(30);
      expect(draws).toBeGreaterThanOrEqual(15);
      act(() => vi.advanceTimersByTime(200));
      const last = levelBars(1, 20, () => 0).map((v) => `${barLook(v, true).heightPercent}%`);
      expect(heights()).toEqual(last);
      // A level that goes back to the one drawn while a frame is still to come is drawn as it is.
      rerender(<LevelMeter level={0.5} />);
      rerender(<LevelMeter level={1} />);
      act(() => vi.advanceTimersByTime(200));
      expect(heights()).toEqual(last);
    }));

  it("eases a bar to a new level over 0.1 s with CSS's ease-out, then draws nothing more", () =>
    withFakeFrames(() => {
      const { rerender } = render(<LevelMeter level={0} isActive={false} barCount={1} />);
      rerender(<LevelMeter level={0} isActive barCount={1} />);
      const opacities = [0.3];
      for (let t = 0; t < 300; t += 4) {
        act(() => vi.advanceTimersByTime(4));
        const opacity = Number(looksOf()[0][1]);
        if (opacity !== opacities.at(-1)) opacities.push(opacity);
      }
      // 0.3 to 0.7 in three or four draws a frame apart, each step smaller than the one before.
      expect(opacities.length).toBeGreaterThanOrEqual(4);
      expect(opacities.length).toBeLessThanOrEqual(5);
      expect(opacities.at(-1)).toBe(0.7);
      const steps = opacities.slice(1).map((o, i) => o - opacities[i]);
      steps.forEach((step, i) => i > 0 && expect(step).toBeLessThan(steps[i - 1]));
      expect(vi.getTimerCount()).toBe(0);
    }));
});

describe("cubicBezier", () => {
  it.each([
    // linear; the glow's ease-in-out one fifteenth in (its keyframes); ease-out's midpoint
    [[0, 0, 1, 1], 0.3, 0.3],
    [[0.42, 0, 0.58, 1], 1 / 15, 0.0087],
    [[0, 0, 0.2, 1], 0.5, 0.8392],
    [[0, 0, 0.2, 1], 0, 0],
    [[0, 0, 0.2, 1], 1, 1],
  ])("cubic-bezier(%j) at %d is %d", ([x1, y1, x2, y2], x, y) => {
    expect(cubicBezier(x1, y1, x2, y2)(x)).toBeCloseTo(y, 3);
  });
});

describe("TabButton", () => {
  it("runs onClick even when active, logs the state before the click, and stops the click there", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const onClick = vi.fn();
    const outer = vi.fn();
    render(
      <div onClick={outer}>
        <TabButton active onClick={onClick} label="Audio Settings" icon={Mic} />
        <TabButton active={false} onClick={onClick} label="API Configuration" icon={Mic} />
      </div>,
    );
    const [active, inactive] = screen.getAllByRole("button");
    fireEvent.click(active);
    fireEvent.click(inactive);
    expect(onClick).toHaveBeenCalledTimes(2);
    expect(log.mock.calls).toEqual([
      ["TabButton clicked:", "active"],
      ["TabButton clicked:", "inactive"],
    ]);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe("Tooltip", () => {
  it("shows the bubble while the pointer is over the element and never takes the pointer", async () => {
    vi.useFakeTimers();
    render(
      <Tooltip content="Toggle real-time mode" side="left">
        <button>switch</button>
      </Tooltip>,
    );
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseEnter(screen.getByText("switch").parentElement!);
    const bubble = screen.getByRole("tooltip");
    expect(bubble.textContent).toBe("Toggle real-time mode");
    expect(bubble.className).toContain("pointer-events-none");
    expect(bubble.className).toContain("right-full");
    fireEvent.mouseLeave(screen.getByText("switch").parentElement!);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByRole("tooltip")).toBeNull();
    vi.useRealTimers();
  });
});
