/** How the page shows a message; the page implements it with toasts. */
export interface Notifier {
  success(message: string): void;
  error(message: string): void;
  info(message: string): void;
}
