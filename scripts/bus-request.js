#!/usr/bin/env node
// Sends one request envelope to the manager as a bus request and prints the echo and the answer.
// usage: node scripts/bus-request.js <topic> '<content JSON>' [subject]
// The server is QV_NATS_SERVER or localhost:6000.
'use strict';
const path = require('path');
const { connect, StringCodec } = require(path.join(__dirname, '..', 'tests', 'node', 'node_modules', 'nats'));

async function main() {
  const [topic, contentText = 'null', subject = 'qviot.local.QV_EDGE_MGT'] = process.argv.slice(2);
  if (!topic) {
    console.error("usage: node scripts/bus-request.js <topic> '<content JSON>' [subject]");
    process.exit(2);
  }
  const server = process.env.QV_NATS_SERVER || 'localhost:6000';
  const nc = await connect({ servers: server, name: 'bus-request' });
  const sc = StringCodec();
  const mySubj = `qviot.local.QV_CLI_${process.pid}`;
  const answers = nc.subscribe(mySubj, { max: 1, timeout: 5000 });
  const envelope = JSON.stringify({ src: mySubj, topic, content: JSON.parse(contentText) });
  const echo = await nc.request(subject, sc.encode(envelope), { timeout: 5000 });
  console.log(`echo:   ${sc.decode(echo.data)}`);
  try {
    for await (const m of answers) console.log(`answer: ${sc.decode(m.data)}`);
  } catch (e) {
    console.log(`answer: none within 5 s (${e.message})`);
  }
  await nc.close();
}

main().catch((e) => {
  console.error(`bus-request: ${e.message}`);
  process.exit(1);
});
