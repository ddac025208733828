import { afterEach, describe, expect, it } from 'vitest';
import { HostError, invokeHost, listenHost, rejectionSentence, setWindowTitle } from '../src/bridge';
import { FakeBridge, bytes, uninstallBridge } from './support/fakeBridge';

afterEach(uninstallBridge);

describe('invokeHost', () => {
  it('rejects at once with a HostError outside the shell', async () => {
    const settled: string[] = [];
    const call = invokeHost('recent_list').catch((e: unknown) => {
      settled.push('rejected');
      return e;
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(settled).toEqual(['rejected']);
    const error = await call;
    expect(error).toBeInstanceOf(HostError);
    expect((error as HostError).message).toBe('설치형 앱 안에서만 쓸 수 있어요.');
    await expect(listenHost('open-file', () => {})).rejects.toBeInstanceOf(HostError);
    await expect(setWindowTitle('x')).rejects.toBeInstanceOf(HostError);
  });

  it('sends named arguments, or a raw body with headers', async () => {
    const bridge = new FakeBridge();
    bridge.install();
    bridge.answer('read_file', () => bytes(1, 2));
    await expect(invokeHost('read_file', { path: '/a.hwp' })).resolves.toEqual(bytes(1, 2));
    await invokeHost('frontend_ready');
    await invokeHost('save_as', bytes(9), { 'x-name': 'a.hwp' });
    expect(bridge.calls).toEqual([
      { kind: 'invoke', command: 'read_file', args: { path: '/a.hwp' } },
      { kind: 'invoke', command: 'frontend_ready', args: undefined },
      { kind: 'invoke', command: 'save_as', body: bytes(9), headers: { 'x-name': 'a.hwp' } },
    ]);
  });

  it('passes the shell\'s rejection through unchanged', async () => {
    const bridge = new FakeBridge();
    bridge.install();
    bridge.answer('read_file', () => Promise.reject('파일이 너무 커요(268435457바이트).'));
    await expect(invokeHost('read_file', { path: 'x' })).rejects.toBe('파일이 너무 커요(268435457바이트).');
  });
});

describe('rejectionSentence', () => {
  it.each([
    ['a string, unchanged', '경로를 찾을 수 없어요: No such file', '경로를 찾을 수 없어요: No such file'],
    ['a HostError, its message', new HostError('설치형 앱 안에서만 쓸 수 있어요.'), '설치형 앱 안에서만 쓸 수 있어요.'],
    ['any other Error, the fallback', new TypeError('Failed to fetch'), '대체 문장'],
    ['an object, the fallback', { message: 'x' }, '대체 문장'],
    ['null, the fallback', null, '대체 문장'],
  ])('shows %s', (_, reason, shown) => {
    expect(rejectionSentence(reason, '대체 문장')).toBe(shown);
  });
});
