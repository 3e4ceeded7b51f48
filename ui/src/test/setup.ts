// Animations end at once in the page's tests: jsdom draws no frames.
import { MotionGlobalConfig } from "motion/react";

MotionGlobalConfig.skipAnimations = true;
