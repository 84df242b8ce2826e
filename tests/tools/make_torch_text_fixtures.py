#!/usr/bin/python3
"""Reference forward pass and one training step of the word-level 1-D
convolutional text network (tests/data/networks/torch_text_step.json).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_torch_text_fixtures.py

The graph, written out in python3-torch 1.13 from its definition: per text
feature an embedding, a "valid" 1-D convolution and a global max pooling;
the pooled features joined; dense layers; the output layer (one sigmoid unit
for two classes on binary cross-entropy, softmax units on categorical
cross-entropy for more, one linear unit on squared error for a regression),
probabilities clipped to [1e-7, 1 - 1e-7] in the losses. No dropout, so the
step is deterministic. The optimiser is Adam as Keras applies it: rate_t =
lr * sqrt(1 - beta2^t) / (1 - beta1^t), w -= rate_t * m / (sqrt(v) + 1e-7),
lr 1e-3, beta1 0.9, beta2 0.999. The weights are drawn here (seeded NumPy) in
the network's parameter order: per feature the embedding (words x width),
the convolution's kernel (filters x width x kernel) and bias, then per dense
layer its kernel (units x inputs) and bias, then the output's.
"""
import json
import os

import numpy as np
import torch

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "networks", "torch_text_step.json")

LR, B1, B2, EPS = 1e-3, 0.9, 0.999, 1e-7


def case(name, classes, seed):
    rs = np.random.RandomState(seed)
    padding, words, widths = [6, 4], [20, 20], [8, 8]
    filters, kernels = [5, 3], [3, 2]
    dense, activation = [16], "relu"
    rows = 12
    shapes = []
    for i in range(2):
        shapes += [(words[i], widths[i]), (filters[i], widths[i], kernels[i]), (filters[i],)]
    inputs = sum(filters)
    for u in dense:
        shapes += [(u, inputs), (u,)]
        inputs = u
    units = 1 if classes <= 2 else classes
    shapes += [(units, inputs), (units,)]
    weights = [rs.uniform(-0.3, 0.3, s).astype(np.float32) for s in shapes]
    tokens = [rs.randint(0, words[i], size=(rows, padding[i])).astype(np.int32) for i in range(2)]
    if classes <= 1:
        y = rs.standard_normal((rows, 1)).astype(np.float32)
    elif classes == 2:
        y = rs.randint(0, 2, size=(rows, 1)).astype(np.float32)
    else:
        y = np.eye(classes, dtype=np.float32)[rs.randint(0, classes, size=rows)]

    w = [torch.tensor(a, requires_grad=True) for a in weights]

    def forward():
        pooled = []
        k = 0
        for i in range(2):
            emb, cw, cb = w[k], w[k + 1], w[k + 2]
            k += 3
            h = emb[torch.tensor(tokens[i], dtype=torch.long)]  # rows x positions x width
            h = torch.nn.functional.conv1d(h.transpose(1, 2), cw, cb)
            pooled.append(h.max(2).values)
        x = torch.cat(pooled, 1)
        for _ in dense:
            x = torch.relu(torch.nn.functional.linear(x, w[k], w[k + 1]))
            k += 2
        x = torch.nn.functional.linear(x, w[k], w[k + 1])
        if classes <= 1:
            return x
        return torch.sigmoid(x) if classes == 2 else torch.softmax(x, 1)

    def loss_of(out):
        t = torch.tensor(y)
        if classes <= 1:
            return ((out - t) ** 2).mean()
        p = torch.clamp(out, 1e-7, 1 - 1e-7)
        if classes == 2:
            return (-(t * torch.log(p) + (1 - t) * torch.log(1 - p))).mean(1).mean()
        return (-(t * torch.log(p)).sum(1)).mean()

    out = forward()
    loss = loss_of(out)
    loss.backward()
    rate = LR * np.sqrt(1 - B2) / (1 - B1)
    after = []
    with torch.no_grad():
        for p in w:
            g = p.grad
            m = (1 - B1) * g
            v = (1 - B2) * g * g
            after.append((p - rate * m / (torch.sqrt(v) + EPS)).numpy())
    return {
        "name": name,
        "num_classes": classes,
        "padding_lengths": padding,
        "embedding_nwords": words,
        "embedding_sizes": widths,
        "conv_filters": filters,
        "conv_kernels": kernels,
        "filters": dense,
        "activations": [activation],
        "rows": rows,
        "tokens": [t.reshape(-1).tolist() for t in tokens],
        "y": y.reshape(-1).tolist(),
        "weights": [{"shape": list(a.shape), "data": a.reshape(-1).tolist()} for a in weights],
        "output": out.detach().numpy().reshape(-1).tolist(),
        "loss": float(loss.detach()),
        "weights_after_step": [a.reshape(-1).tolist() for a in after],
    }


def main():
    torch.set_num_threads(1)
    cases = [case("binary", 2, 1), case("three classes", 3, 2), case("regression", 1, 3)]
    with open(OUT, "w") as f:
        json.dump({"torch": torch.__version__, "cases": cases}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
