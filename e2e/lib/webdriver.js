// A small W3C WebDriver client over plain HTTP.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

export async function request(base, method, path, body, { timeout = 30000 } = {}) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const text = await response.text();
  const value = text ? JSON.parse(text).value : null;
  if (!response.ok) throw new WebDriverError(method, path, response.status, value);
  return value;
}

export class Session {
  static async create(base, capabilities = {}) {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, path, body, options) {
    return request(this.base, method, `/session/${this.id}${path}`, body, options);
  }

  handles() { return this.call('GET', '/window/handles'); }
  currentHandle() { return this.call('GET', '/window'); }
  switchTo(handle) { return this.call('POST', '/window', { handle }); }
  url() { return this.call('GET', '/url'); }
  navigate(url) { return this.call('POST', '/url', { url }); }
  windowRect() { return this.call('GET', '/window/rect'); }

  execute(script, args = []) { return this.call('POST', '/execute/sync', { script, args }); }

  // Runs `fn` (source of an async function) in the page with `args`; answers
  // {ok, value} or {ok: false, error} so that page rejections stay values.
  evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${fn})(...args)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`;
    return this.call('POST', '/execute/async', { script, args });
  }

  async find(using, value) {
    const found = await this.call('POST', '/elements', { using, value });
    return found.map((element) => element[ELEMENT]);
  }

  click(element) { return this.call('POST', `/element/${element}/click`, {}); }

  async delete() {
    try {
      await request(this.base, 'DELETE', `/session/${this.id}`, undefined, { timeout: 5000 });
    } catch {
      // The app may be gone already.
    }
  }
}
