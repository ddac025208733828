import { toast } from 'sonner';
import type { Notifier } from './notifier';

// How long a message stays, in milliseconds.
// Problems (and any message with an action) stay longest.
export const MESSAGE_DURATION = { success: 3000, problem: 10000, other: 6000 } as const;
export const MAX_VISIBLE_MESSAGES = 5;

export const toastNotifier: Notifier = {
  success: (message) => toast.success(message, { duration: MESSAGE_DURATION.success }),
  error: (message) => toast.error(message, { duration: MESSAGE_DURATION.problem }),
  info: (message) => toast(message, { duration: MESSAGE_DURATION.other }),
};
