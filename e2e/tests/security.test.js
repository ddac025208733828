import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { sleep } from '../lib/process.js';

const APP_PAGE = 'pagewren://localhost/index.html';

describe('what a page cannot do', () => {
  let desktop;
  let app;
  let server;
  let outside;
  const hits = [];
  before(async () => {
    server = createServer((request, response) => {
      hits.push(request.url);
      response.setHeader('Content-Type', 'text/html');
      response.setHeader('Access-Control-Allow-Origin', '*');
      response.end('<p>outside</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    outside = `http://127.0.0.1:${server.address().port}`;
    desktop = await Desktop.start('security');
    app = await App.launch(desktop);
    await app.settled('main');
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
    server?.close();
  });

  it('reaches no outside address: fetch, image and frame are all blocked', async () => {
    const fetched = await app.evaluate('main', (url) => fetch(`${url}/fetch`).then((r) => r.status), outside);
    assert.equal(fetched.ok, false, 'the fetch is refused');
    await app.value('main', (url) => {
      const image = new Image();
      image.src = `${url}/image`;
      const frame = document.createElement('iframe');
      frame.src = `${url}/frame`;
      document.body.append(frame);
      return new Promise((resolve) => setTimeout(resolve, 1000));
    }, outside);
    assert.deepEqual(hits, [], 'the outside server saw no request');
  });

  it('cannot evaluate strings as code', async () => {
    const attempts = await app.value('main', () => [
      () => eval('1 + 1'),
      () => new Function('return 1')(),
    ].map((attempt) => {
      try {
        attempt();
        return 'ran';
      } catch (error) {
        return error.name;
      }
    }));
    assert.deepEqual(attempts, ['EvalError', 'EvalError']);
  });

  it('cannot invoke a command it is not granted, nor one that does not exist', async () => {
    const invoke = (command, args) => window.__PAGEWREN__.invoke(command, args);
    for (const command of ['plugin:window|close', 'plugin:event|emit', 'plugin:dialog|message',
      'plugin:window-state|save_window_state', 'Read_File', 'read_file ']) {
      const answer = await app.evaluate('main', invoke, command, { event: 'open-file', payload: '/etc/passwd' });
      assert.equal(answer.ok, false, `${command} must be refused`);
      assert.ok(answer.error.includes(command.trim()), `the refusal names ${command}: ${answer.error}`);
    }
    assert.equal((await app.xWindows()).length, 1, 'the window is still open');
    assert.equal((await app.documents('main')).length, 1, 'and holds what it held');
  });

  it('stays on its page: navigations, links and new windows off the app origin are refused', async () => {
    await app.value('main', (url) => {
      const link = document.createElement('a');
      link.href = `${url}/link`;
      link.id = 'outside-link';
      link.textContent = 'outside';
      document.body.prepend(link);
      window.open(`${url}/window`);
      window.location.href = `${url}/location`;
      return new Promise((resolve) => setTimeout(resolve, 500));
    }, outside);
    const [link] = await app.session.find('css selector', '#outside-link');
    await app.session.click(link).catch(() => {});
    // Even the automation's own navigation is refused (it never completes).
    await app.session.call('POST', '/url', { url: `${outside}/automation` }, { timeout: 3000 }).catch(() => {});
    await sleep(500);
    assert.equal(await app.url('main'), APP_PAGE);
    assert.deepEqual(hits, [], 'nothing was loaded from outside');
    assert.equal((await app.xWindows()).length, 1, 'no new window');
    assert.equal(await app.value('main', () => typeof window.__pagewrenTest), 'object', 'the app\'s page is still there');
  });
});
