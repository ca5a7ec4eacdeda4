// Sparkplug B payloads through the reference payload library of the
// Sparkplug project (npm sparkplug-payload), so that what vantor-cli sends is
// read, and what the tests send it is built, by code that is not ours.
//
//   node sparkplug_payload.js decode   base64 payloads in, one a line;
//                                      one JSON object a line out
//   node sparkplug_payload.js encode   JSON payloads in (as decode prints
//                                      them), one a line; base64 out
//
// A line that does not decode prints {"error": "..."}. 64-bit numbers are
// printed as plain numbers.
"use strict";

const readline = require("readline");
const sparkplug = require("sparkplug-payload").get("spBv1.0");

function plain(key, value) {
    // Long from the protobuf runtime: a number (our values are small).
    if (value && typeof value === "object" && typeof value.low === "number" && typeof value.high === "number" &&
        typeof value.unsigned === "boolean")
        return Number(BigInt.asUintN(64, (BigInt(value.high >>> 0) << 32n) | BigInt(value.low >>> 0)));
    return value;
}

const mode = process.argv[2];
if (mode !== "decode" && mode !== "encode") {
    process.stderr.write("usage: sparkplug_payload.js decode|encode\n");
    process.exit(2);
}
const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on("line", (line) => {
    try {
        if (mode === "decode") {
            const payload = sparkplug.decodePayload(Buffer.from(line.trim(), "base64"));
            process.stdout.write(JSON.stringify(payload, plain) + "\n");
        } else {
            process.stdout.write(Buffer.from(sparkplug.encodePayload(JSON.parse(line))).toString("base64") + "\n");
        }
    } catch (e) {
        process.stdout.write(JSON.stringify({ error: String(e && e.message ? e.message : e) }) + "\n");
    }
});
