// An independent bus peer for end-to-end tests, speaking the wire protocol through the npm
// client. Usage:
//   node peer.js <server> <ownSubject> <destSubject> <envelopeJson> <expectMessages> <timeoutMs>
// Subscribes to ownSubject, sends the envelope to destSubject as a bus request and prints
//   reply <bytes of the reply>           (or "reply-error <text>")
//   msg <subject> <bytes>                for each message that arrives on ownSubject
// until expectMessages messages arrived or the time is up; then "done".
'use strict';
const { connect, StringCodec } = require('nats');

async function main() {
  const [server, own, dest, envelope, expectText, timeoutText] = process.argv.slice(2);
  const expect = parseInt(expectText, 10);
  const timeout = parseInt(timeoutText, 10);
  const sc = StringCodec();
  const nc = await connect({ servers: server, name: 'test-peer' });
  const sub = nc.subscribe(own);
  await nc.flush();
  let got = 0;
  const done = (async () => {
    for await (const m of sub) {
      console.log(`msg ${m.subject} ${sc.decode(m.data)}`);
      if (++got >= expect) break;
    }
  })();
  try {
    const r = await nc.request(dest, sc.encode(envelope), { timeout });
    console.log(`reply ${sc.decode(r.data)}`);
  } catch (e) {
    console.log(`reply-error ${e.message}`);
  }
  if (expect > 0) {
    let timer;
    await Promise.race([done, new Promise((res) => { timer = setTimeout(res, timeout); })]);
    clearTimeout(timer);
  }
  console.log('done');
  await nc.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(2);
});
