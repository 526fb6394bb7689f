#!/usr/bin/python3
"""Two players of an independent WebSocket client (python3-websockets) play a whole
random match against chidon-server under guest names, which their handshakes claim:
python3 random_match.py PORT."""
import asyncio
import json
import sys

import websockets

BOUND = 10  # seconds any one message may take


async def recv_type(ws, kind):
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), BOUND))
        if message.get("type") == kind:
            return message


async def play(ws, me, points):
    start = await recv_type(ws, "game_start")
    assert len(start["questions"]) == 10, start
    assert sorted(p["nickname"] for p in start["players"]) == ["guest101", "guest202"], start
    players = start["players"]
    for question in range(1, 11):
        await ws.send(json.dumps({"type": "game_update", "score": points}))
        # The game checks once a second until everyone has finished the question.
        while True:
            update = await recv_type(ws, "game_update")
            players = update["players"]
            if all(p["state"] == str(question) for p in players):
                break
            await asyncio.sleep(0.05)
            await ws.send(json.dumps({"type": "game_check"}))
    mine = next(p for p in players if p["nickname"] == me)
    assert mine["score"] == 10 * points, players
    return players


async def main(port):
    base = f"ws://127.0.0.1:{port}"
    async with websockets.connect(f"{base}/random/guest101/3") as one:
        async with websockets.connect(f"{base}/random/guest202/4") as two:
            first, second = await asyncio.gather(play(one, "guest101", 1000), play(two, "guest202", 600))
    assert first == second, (first, second)
    print("match played:", json.dumps(first))


if __name__ == "__main__":
    asyncio.run(asyncio.wait_for(main(int(sys.argv[1])), 60))
