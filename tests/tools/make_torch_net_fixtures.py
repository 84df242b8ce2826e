#!/usr/bin/python3
"""Reference evaluation pass and one training step of the network model's
graph (tests/data/networks/torch_net_step.json).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_torch_net_fixtures.py

The graph, written out in python3-torch 1.13 from its definition: per hidden
block a dense layer, batch normalisation (eps 1e-3, momentum 0.01: batch
statistics in training, running ones in evaluation) and tanh; no dropout;
the output layer (one linear unit on squared error, or softmax units on
categorical cross-entropy clipped to [1e-7, 1 - 1e-7]). One step of
torch.optim.Adam (lr 0.01, eps 1e-7) on one batch. Weights are drawn here
(seeded NumPy) in the stored layout: dense kernels inputs x units, then
biases; batch normalisation scale, shift, running mean, running variance.
"""
import json
import os

import numpy as np
import torch

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "networks", "torch_net_step.json")


def case(name, outputs, seed):
    rs = np.random.RandomState(seed)
    inputs, layers, rows = 4, [6, 5], 10
    X = rs.standard_normal((rows, inputs)).astype(np.float32)
    if outputs == 1:
        y = rs.standard_normal((rows, 1)).astype(np.float32)
    else:
        y = np.eye(outputs, dtype=np.float32)[rs.randint(0, outputs, size=rows)]
    layout = []  # (layer name, arrays)
    width = inputs
    for i, units in enumerate(layers):
        layout.append(("layer_%d_dense" % i, [rs.uniform(-0.5, 0.5, (width, units)), rs.uniform(-0.1, 0.1, units)]))
        layout.append(("layer_%d_bn" % i, [rs.uniform(0.5, 1.5, units), rs.uniform(-0.2, 0.2, units),
                                           rs.uniform(-0.3, 0.3, units), rs.uniform(0.5, 2.0, units)]))
        width = units
    layout.append(("output_dense", [rs.uniform(-0.5, 0.5, (width, outputs)), rs.uniform(-0.1, 0.1, outputs)]))
    layout = [(n, [a.astype(np.float32) for a in arrays]) for n, arrays in layout]

    params, buffers = [], []
    for n, arrays in layout:
        if n.endswith("_dense"):
            params += [torch.tensor(arrays[0].T.copy(), requires_grad=True), torch.tensor(arrays[1], requires_grad=True)]
        else:
            params += [torch.tensor(arrays[0], requires_grad=True), torch.tensor(arrays[1], requires_grad=True)]
            buffers += [torch.tensor(arrays[2]), torch.tensor(arrays[3])]

    def forward(x, training):
        h = x
        for i in range(len(layers)):
            w, b, g, s = params[4 * i:4 * i + 4]
            mean, var = buffers[2 * i:2 * i + 2]
            h = torch.nn.functional.linear(h, w, b)
            h = torch.nn.functional.batch_norm(h, mean, var, g, s, training=training, momentum=0.01, eps=1e-3)
            h = torch.tanh(h)
        out = torch.nn.functional.linear(h, params[-2], params[-1])
        return out if outputs == 1 else torch.softmax(out, 1)

    def loss_of(out):
        t = torch.tensor(y)
        if outputs == 1:
            return ((out - t) ** 2).mean(1).mean()
        return (-(t * torch.log(torch.clamp(out, 1e-7, 1 - 1e-7))).sum(1)).mean()

    x = torch.tensor(X)
    with torch.no_grad():
        before = forward(x, False).numpy()
    adam = torch.optim.Adam(params, lr=0.01, eps=1e-7)
    loss = loss_of(forward(x, True))
    loss.backward()
    adam.step()
    with torch.no_grad():
        after = forward(x, False).numpy()

    def stored():
        out = {}
        k = kb = 0
        for n, _ in layout:
            if n.endswith("_dense"):
                out[n] = [params[k].detach().numpy().T, params[k + 1].detach().numpy()]
                k += 2
            else:
                out[n] = [params[k].detach().numpy(), params[k + 1].detach().numpy(),
                          buffers[kb].numpy(), buffers[kb + 1].numpy()]
                k += 2
                kb += 2
        return {n: [{"shape": list(a.shape), "data": a.reshape(-1).tolist()} for a in arrays] for n, arrays in out.items()}

    return {
        "name": name,
        "input_size": inputs,
        "layers": layers,
        "output_size": outputs,
        "X": X.reshape(-1).tolist(),
        "y": y.reshape(-1).tolist(),
        "weights": {n: [{"shape": list(a.shape), "data": a.reshape(-1).tolist()} for a in arrays] for n, arrays in layout},
        "output_before": before.reshape(-1).tolist(),
        "loss": float(loss.detach()),
        "weights_after_step": stored(),
        "output_after": after.reshape(-1).tolist(),
    }


def main():
    torch.set_num_threads(1)
    cases = [case("regression", 1, 4), case("three classes", 3, 5)]
    with open(OUT, "w") as f:
        json.dump({"torch": torch.__version__, "cases": cases}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
